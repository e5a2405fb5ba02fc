/*
 * Offers the choice of a writing service and its API key, then leads to the how-to-use screen with
 * or without a key. The service row is drawn before the key rows, so a service chosen in this
 * frame is already in place when they are drawn.
 */
#include <string>

#include <imgui.h>

#include "app/screens/api_key_rows.hpp"
#include "app/screens/screens.hpp"
#include "app/screens/widgets.hpp"
#include "app/screens/writing_service_section.hpp"

namespace penwright {

void draw_key_setup_screen(ScreenFlow& flow, WritingService& service, ErrorLine& error) {
    heading("Connect Penwright to a writing service");
    ImGui::Separator();
    label(
        "Penwright asks a language model to write your text. Choose the service, paste your API key and press "
        "Save: the key is kept in your system's keyring, and Check tries it without writing anything. You can "
        "also do this later in Settings.");
    vertical_space();
    // Choosing another service finds that service's key, if one is kept, as in Settings.
    draw_service_row(service, error);
    draw_api_key_rows(service);
    vertical_space();
    // One of two buttons with the same target; any non-empty key turns "Skip for now" into
    // "Continue", whether or not it was tried.
    if (!service.api_key.empty()) {
        if (ImGui::Button("Continue")) flow.screen = Screen::HowToUse;
    } else if (ImGui::Button("Skip for now")) {
        flow.screen = Screen::HowToUse;
    }
    error_line(error.text);
}

}  // namespace penwright
