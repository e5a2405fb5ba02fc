#pragma once

#include "app/app_state.hpp"

namespace penwright {

// One frame, between ImGui::NewFrame and ImGui::Render: pumps the run's
// messages and draws the current screen in a panel covering the whole display. Returns true when the next frame is wanted within
// REPAINT_AFTER (a countdown or a run is active).
bool update_frame(AppState& s);

}  // namespace penwright
