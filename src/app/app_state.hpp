#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/clipboard.hpp"
#include "generation/api_config.hpp"
#include "generation/generate_text.hpp"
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
    float progress = 0.0f;               // meaningful while Typing
    TypingWait wait = TypingWait::NoWait;  // while Typing: why the next keystroke waits

    static RunState idle() { return {Idle, 0.0f, TypingWait::NoWait}; }
    static RunState generating() { return {Generating, 0.0f, TypingWait::NoWait}; }
    static RunState typing(float p, TypingWait w = TypingWait::NoWait) { return {Typing, p, w}; }
    bool is(Kind k) const { return kind == k; }
};

// The key that stops a run from any window (Escape).
enum class StopKeyStatus {
    Off,          // no run: the key belongs to the other programs
    Armed,        // taken for the run
    Unavailable,  // another program holds it; only STOP stops the run
};

// What a generation worker tells the GUI thread: a piece of the cleaned answer as
// it arrives, and, last, how the generation ended.
struct RunResult {
    std::uint64_t run_number = 0;
    std::string text;
    std::optional<GenerationEnd> end;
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
    bool wayland_session = false;  // keystrokes reach only X11 windows there

    // Profile and texts of a run
    UserProfile profile;
    std::string instructions;
    std::string api_key;
    std::string system_prompt = DEFAULT_SYSTEM_PROMPT;
    ApiConfig api_config;

    // Run
    RunState run_state;
    std::optional<MonotonicTime> countdown_started;
    std::optional<MonotonicTime> stopped_at;  // the last STOP; Start waits a moment after it
    StopFlag stop_flag = std::make_shared<std::atomic<bool>>(false);  // the current run's
    std::uint64_t run_number = 0;
    std::string typed_text;             // the answer received so far, shown while typing
    std::size_t received_characters = 0;  // in typed_text
    std::size_t typed_characters = 0;     // of it, by the typing worker
    std::shared_ptr<TextFeed> feed;     // the current run's answer, for its typing worker
    bool answer_complete = false;       // the current run's answer has fully arrived
    bool length_limited = false;        // ... and stopped at its token limit
    std::optional<std::string> error_message;
    std::optional<std::string> notice;  // how the last run ended, when it ended well
    bool notice_is_caution = false;     // the notice is shown plain instead of green
    StopKeyStatus stop_key = StopKeyStatus::Off;

    // The program's own window as the system names it (0 when there is none); a
    // run never types into it.
    std::uint64_t own_window = 0;
    // Where a run's text goes for the user to paste; unset: nowhere.
    ClipboardWriter set_clipboard;

    Sender<TypingReport> report_tx;
    Receiver<TypingReport> report_rx;
    Sender<RunResult> result_tx;
    Receiver<RunResult> result_rx;
    Sender<std::string> text_tx;
    Receiver<std::string> text_rx;

    // A state with start-up values and fresh channels; nothing is loaded.
    explicit AppState(const std::function<void()>& wake = {});

    // Builds the start-up state: the channels (each send calls `wake`, which may
    // be empty), the profile from disk, the first screen from the first-run
    // marker, and the API settings from the environment. The style and the
    // display scale are the window's (WindowScale).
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
