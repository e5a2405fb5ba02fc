/*
 * Shows four fixed steps and a button that sets flow.screen to the main screen, with the error
 * text it is handed underneath; it changes nothing else.
 */
#include "app/screens/screens.hpp"

#include <imgui.h>

#include "app/screens/widgets.hpp"

namespace penwright {

void draw_how_to_use_screen(ScreenFlow& flow, const ErrorLine& error) {
    heading("How to Use Penwright");
    ImGui::Separator();
    label("1. Paste your instructions into the text box.");
    label("2. Click the 'Start Penwright' button to begin typing.");
    label("3. Place your cursor in the desired text field.");
    label("4. Penwright will start typing after a 3-second countdown.");
    if (ImGui::Button("Continue to Main")) flow.screen = Screen::Main;
    error_line(error.text);
}

}  // namespace penwright
