#pragma once

#include "app/app_state.hpp"
#include "app/screens/fonts.hpp"

namespace penwright {

// What the window loop needs to know after a frame.
struct FrameState {
    bool run_in_progress = false;  // a run or its countdown: the stop key is watched
    bool animating = false;        // the countdown moves without any message
};

// One frame, between ImGui::NewFrame and ImGui::Render: pumps the run's
// messages and draws the current screen in a panel covering the whole display.
FrameState update_frame(AppState& s);

// Notes the characters of every text the screens can show, so the fonts get
// their glyphs before the next frame. The program's own texts are covered by
// the fonts' common set.
void note_texts(FontAtlas& fonts, const AppState& s);

}  // namespace penwright
