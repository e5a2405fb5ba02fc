#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "generation/api_config.hpp"
#include "generation/generation_outcome.hpp"
#include "generation/system_prompt.hpp"
#include "profile/user_profile.hpp"
#include "typing/channel.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {

enum class Screen { Welcome, ProfileSetup, HowToUse, Main, Settings, Info };
enum class InfoTab { About, Terms, Privacy };

// Phase of the current run. A countdown is `Idle` with `countdown_started` set.
struct RunState {
    enum Kind { Idle, Generating, Typing };
    Kind kind = Idle;
    float progress = 0.0f;  // meaningful while Typing

    static RunState idle() { return {Idle, 0.0f}; }
    static RunState generating() { return {Generating, 0.0f}; }
    static RunState typing(float p) { return {Typing, p}; }
    bool is(Kind k) const { return kind == k; }
};

struct RunResult {
    std::uint64_t run_number = 0;
    GenerationOutcome outcome;
};

using MonotonicTime = std::chrono::steady_clock::time_point;

namespace app_state_detail {
struct Channels;
}

struct AppState {
    // Screen flow
    Screen screen = Screen::Welcome;
    std::optional<Screen> return_screen;
    InfoTab info_tab = InfoTab::About;
    bool permission_granted = true;

    // Profile and texts of a run
    UserProfile profile;
    std::string instructions;
    std::string api_key;
    std::string system_prompt = DEFAULT_SYSTEM_PROMPT;
    ApiConfig api_config;

    // Run
    RunState run_state;
    std::optional<MonotonicTime> countdown_started;
    StopFlag stop_flag = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t run_number = 0;
    std::string typed_text;
    std::optional<std::string> error_message;

    Sender<float> progress_tx;
    Receiver<float> progress_rx;
    Sender<RunResult> result_tx;
    Receiver<RunResult> result_rx;
    Sender<std::string> text_tx;
    Receiver<std::string> text_rx;

    // A state with start-up values and fresh channels; nothing is loaded.
    explicit AppState(const std::function<void()>& wake = {});

    // Builds the start-up state: dark theme on the current ImGui context, the
    // channels (each send calls `wake`, which may be empty), the profile from
    // disk, the first screen from the first-run marker, and the API settings
    // from the environment.
    static AppState create(std::function<void()> wake = {});

private:
    explicit AppState(app_state_detail::Channels&& c);
};

// The screen to go back to from Settings and Info.
inline Screen leave_to(AppState& s) {
    const Screen to = s.return_screen.value_or(Screen::Main);
    s.return_screen.reset();
    return to;
}

}  // namespace penwright
