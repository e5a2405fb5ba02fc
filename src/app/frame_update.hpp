#pragma once

#include "app/app_state.hpp"
#include "app/fonts.hpp"

namespace penwright {

// One frame, between ImGui::NewFrame and ImGui::Render: pumps the run's
// messages and draws the current screen in a panel covering the whole display.
// Returns true when the next frame is wanted within REPAINT_AFTER (a run is in
// progress, its countdown included).
bool update_frame(AppState& s);

// Notes the characters of every text the screens can show, so the fonts get
// their glyphs before the next frame. The program's own texts are covered by
// the fonts' common set.
void note_texts(FontAtlas& fonts, const AppState& s);

}  // namespace penwright
