#pragma once

#include <optional>

namespace penwright {

enum class Screen { Welcome, ProfileSetup, KeySetup, HowToUse, Main, Settings, Info, History };
enum class InfoTab { About, Terms, Privacy };
enum class SettingsTab { Profile, Typing, WritingService, History };

// Which screen is shown and where the user goes back to: changed by the screens
// themselves when the user moves on.
struct ScreenFlow {
    Screen screen = Screen::Welcome;
    std::optional<Screen> return_screen;  // where Settings, Info and History go back to
    InfoTab info_tab = InfoTab::About;
    SettingsTab settings_tab = SettingsTab::Profile;
};

// The screen to go back to from Settings, Info and History.
inline Screen leave_to(ScreenFlow& flow) {
    const Screen to = flow.return_screen.value_or(Screen::Main);
    flow.return_screen.reset();
    return to;
}

}  // namespace penwright
