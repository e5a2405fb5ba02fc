#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/run/clipboard.hpp"
#include "app/run/run.hpp"
#include "app/service/api_key_source.hpp"
#include "app/service/model_choices.hpp"
#include "app/service/settings_file.hpp"
#include "common/channel.hpp"
#include "generation/api_config.hpp"
#include "generation/system_prompt.hpp"
#include "profile/user_profile.hpp"
#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {

enum class Screen { Welcome, ProfileSetup, KeySetup, HowToUse, Main, Settings, Info };
enum class InfoTab { About, Terms, Privacy };
enum class SettingsTab { Profile, WritingService };

// The key that stops a run from any window (Escape).
enum class StopKeyStatus {
    Off,          // no run: the key belongs to the other programs
    Armed,        // taken for the run
    Unavailable,  // another program holds it; only STOP stops the run
};

namespace app_state_detail {
struct Channels;
}

struct AppState {
    // Screen flow
    Screen screen = Screen::Welcome;
    std::optional<Screen> return_screen;
    InfoTab info_tab = InfoTab::About;
    SettingsTab settings_tab = SettingsTab::Profile;
    // How keys reach other windows, and what that way can do (find_typing_route()).
    TypingRoute typing_route;

    // Profile and texts of a run
    UserProfile profile;
    std::string instructions;
    std::string api_key;  // the run's key, from where ApiKeyState::source says
    ApiKeyState key;
    std::string system_prompt = DEFAULT_SYSTEM_PROMPT;
    ApiConfig api_config;
    // How runs treat their text and which service writes it, as settings.json holds
    // it; each run takes a copy at Start. api_config follows it (use_service_settings).
    Settings settings;
    // The chosen service's models, for Settings.
    ModelChoices models;

    // The current run, or the last one once it has ended, until Start makes the
    // next; none before the first Start.
    std::optional<Run> run;
    // Shown in red: why the last run failed, why Start did nothing, or why a save failed.
    std::optional<std::string> error_message;
    StopKeyStatus stop_key = StopKeyStatus::Off;
    // What the stop key's line beside STOP says while it is armed.
    std::string stop_key_hint;

    // The program's own window as the system names it (0 when there is none); a
    // run never types into it.
    std::uint64_t own_window = 0;
    // Where a run's text goes for the user to paste; unset: nowhere.
    ClipboardWriter set_clipboard;
    // Whether the program's own window has the focus, kept by the window; a portal
    // run types only while it has not.
    std::shared_ptr<std::atomic<bool>> own_window_focused = std::make_shared<std::atomic<bool>>(false);

    Sender<TypingReport> report_tx;
    Receiver<TypingReport> report_rx;
    Sender<RunResult> result_tx;
    Receiver<RunResult> result_rx;
    Sender<ModelListResult> models_tx;
    Receiver<ModelListResult> models_rx;

    // A state with start-up values and fresh channels; nothing is loaded.
    explicit AppState(const std::function<void()>& wake = {});

    // Builds the start-up state: the channels (each send calls `wake`, which may
    // be empty), the profile from disk, the first screen from the first-run
    // marker, the settings file (an unusable one is set aside and the error line
    // says so), the API settings from the environment, and the API key from the
    // environment, or else from the keyring or its file on a worker (load_api_key).
    // The style and the display scale are the window's (WindowScale).
    static AppState create(std::function<void()> wake = {});

private:
    explicit AppState(app_state_detail::Channels&& c);
};

// Makes api_config follow the service of `s.settings`, the environment winning
// (ANTHROPIC_BASE_URL, PENWRIGHT_MODEL), and finds that service's key
// (load_api_key: its variable, the keyring, its file). The time limits stay as
// they are.
void use_service_settings(AppState& s);

// The screen to go back to from Settings and Info.
inline Screen leave_to(AppState& s) {
    const Screen to = s.return_screen.value_or(Screen::Main);
    s.return_screen.reset();
    return to;
}

}  // namespace penwright
