#pragma once

#include "app/app_state.hpp"

namespace penwright {

// One drawing function per screen, taking the parts of the state it draws; each
// is called once per frame inside the central panel while its screen is current,
// and changes the flow itself when the user moves on.
void draw_welcome_screen(ScreenFlow& flow, const UserProfile& profile, DesktopLink& desktop, ErrorLine& error);
void draw_profile_setup_screen(ScreenFlow& flow, UserProfile& profile, const WritingService& service, ErrorLine& error);
// After the profile set-up of a first start, while no API key is found.
void draw_key_setup_screen(ScreenFlow& flow, WritingService& service, ErrorLine& error);
void draw_how_to_use_screen(ScreenFlow& flow, const ErrorLine& error);
// The main screen starts, follows and stops runs: it takes the whole state.
void draw_main_screen(AppState& s);
void draw_settings_screen(ScreenFlow& flow, UserProfile& profile, WritingService& service, const DesktopLink& desktop,
                          ErrorLine& error, const Runs& runs, KeptRuns& history);
// The kept runs; a run's "Type it again" starts a run, so it takes the whole state.
void draw_history_screen(AppState& s);
void draw_info_screen(ScreenFlow& flow, const WritingService& service, ErrorLine& error);

}  // namespace penwright
