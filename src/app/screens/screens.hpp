#pragma once

#include "app/app_state.hpp"

namespace penwright {

// One drawing function per screen; each is called once per frame inside the
// central panel while its screen is current, and changes `screen` itself when the
// user moves on.
void draw_welcome_screen(AppState& s);
void draw_profile_setup_screen(AppState& s);
// After the profile set-up of a first start, while no API key is found.
void draw_key_setup_screen(AppState& s);
void draw_how_to_use_screen(AppState& s);
void draw_main_screen(AppState& s);
void draw_settings_screen(AppState& s);
void draw_info_screen(AppState& s);

}  // namespace penwright
