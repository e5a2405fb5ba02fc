/*
 * Tells the user how typing works on this desktop and whether it is available, and lets them go on
 * only once it is. The result in desktop.typing_route.system_keys picks the status row, brings up
 * the steps that help and enables Continue, while Check Again replaces it with a fresh one.
 */
#include "app/screens/screens.hpp"

#include <imgui.h>

#include "app/desktop/typing_notes.hpp"
#include "app/screens/widgets.hpp"
#include "common/log.hpp"
#include "profile/data_folder.hpp"
#include "profile/profile_completeness.hpp"
#include "typing/keyboard.hpp"

namespace penwright {

namespace {

void continue_onboarding(ScreenFlow& flow, const UserProfile& profile, ErrorLine& error) {
    // The mark is made before the screen changes: if that fails, the user stays here with the
    // reason shown and can press Continue again.
    const IoResult marked = mark_first_run_complete();
    if (!marked) {
        const std::string why = marked.error().text();
        show_trouble(error, Trouble::FirstStartNotNoted, why);
        log().error("Failed to create first run flag: {}", why);
        return;
    }
    clear_error(error);
    flow.screen = profile_is_complete(profile) ? Screen::Main : Screen::ProfileSetup;
}

}  // namespace

void draw_welcome_screen(ScreenFlow& flow, const UserProfile& profile, DesktopLink& desktop, ErrorLine& error) {
    const TypingNotes& notes = typing_notes();
    heading("Welcome to Penwright!");
    vertical_space();
    label(std::string(notes.how));
    if (!notes.limit.empty()) label(std::string(notes.limit));
    vertical_space();
    // On a Wayland desktop its way comes first; the XTEST line then speaks of X11 programs.
    if (const auto way = way_in_row(desktop.typing_route.way_in)) status_row(way->ok, std::string(way->text));
    if (desktop.typing_route.system_keys) {
        status_row(true, typing_status_line(desktop.typing_route.system_keys, desktop.typing_route.way_in) +
                             " You may continue.");
    } else {
        status_row(false, typing_status_line(desktop.typing_route.system_keys, desktop.typing_route.way_in));
    }
    if (!desktop.typing_route.system_keys) {
        vertical_space();
        for (const std::string_view step : notes.fixes) label(std::string(step));
    }
    vertical_space();

    // The rows above are already drawn, so they show the new result from the next frame on, while
    // Continue below follows it in this one.
    if (notes.check_again && ImGui::Button("Check Again")) desktop.typing_route.system_keys = check_typing_available();

    // A disabled button reports no click, so continue_onboarding runs only when typing is
    // available.
    ImGui::BeginDisabled(!desktop.typing_route.system_keys);
    const bool continue_clicked = ImGui::Button("Continue");
    ImGui::EndDisabled();
    if (continue_clicked) continue_onboarding(flow, profile, error);
    error_line(error.text);
}

}  // namespace penwright
