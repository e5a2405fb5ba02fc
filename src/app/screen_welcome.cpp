/*
 * Draws the welcome screen, which holds the user until the keyboard permission is granted. Check
 * Again refreshes permission_granted before Continue is drawn, so Continue can become usable in
 * that same frame. Continue records the finished first run and then picks the next screen.
 */
#include "app/screens.hpp"

#include <imgui.h>

#include "app/system_hooks.hpp"
#include "app/widgets.hpp"
#include "common/log.hpp"
#include "profile/data_folder.hpp"
#include "profile/profile_store.hpp"

namespace penwright {

namespace {

void continue_onboarding(AppState& s) {
    // Recorded before the screen changes: on failure the user stays here and can click Continue
    // again.
    const IoResult marked = mark_first_run_complete();
    if (!marked) {
        const std::string error = marked.error().text();
        s.error_message = "Failed to save settings: " + error;
        log().error("Failed to create first run flag: {}", error);
        return;
    }
    // A profile that is already complete skips its setup.
    s.screen = profile_is_complete(s.profile) ? Screen::Main : Screen::ProfileSetup;
}

}  // namespace

void draw_welcome_screen(AppState& s) {
    heading("Welcome to Penwright!");
    vertical_space();
    label("Before we begin, Penwright needs Accessibility permissions to simulate keyboard input.");
    vertical_space();
    label("1. Click 'Open System Settings' below.");
    label("2. Find Penwright in the list and enable the toggle.");
    label("3. After granting permission, please fully quit and relaunch Penwright.");
    vertical_space();
    if (s.permission_granted) {
        status_row(true, "Accessibility permission granted. You may continue.");
    } else {
        status_row(false, "Accessibility permission missing! Grant permission and relaunch.");
    }
    vertical_space();

    if (ImGui::Button("Open System Settings")) open_permission_settings();
    if (ImGui::Button("Check Again")) s.permission_granted = check_keyboard_permission();

    ImGui::BeginDisabled(!s.permission_granted);
    const bool continue_clicked = ImGui::Button("Continue");
    ImGui::EndDisabled();
    // A disabled button reports no click, so this runs only with the permission granted.
    if (continue_clicked) continue_onboarding(s);
}

}  // namespace penwright
