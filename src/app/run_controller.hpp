#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/app_state.hpp"

namespace penwright {

inline constexpr float COUNTDOWN_SECONDS = 3.0f;
inline constexpr std::chrono::milliseconds REPAINT_AFTER{16};

// What the main screen shows of a running countdown.
struct CountdownView {
    float remaining = COUNTDOWN_SECONDS;  // seconds, never below 0
    float fraction = 0.0f;                // of the bar, 0 at the start, 1 at the end
    bool due() const { return !(remaining > 0.0f); }
};

// Start button: records the countdown's start.
void start_countdown(AppState& s, MonotonicTime now = std::chrono::steady_clock::now());

// The countdown at `now`, or nothing when none runs. The caller draws it and then,
// if it is due, calls start_generation.
std::optional<CountdownView> evaluate_countdown(const AppState& s,
                                                MonotonicTime now = std::chrono::steady_clock::now());

// Ends the countdown and starts the generation worker of a new run.
void start_generation(AppState& s);

// STOP button.
void stop_run(AppState& s);

// Starts the typing worker for `text`.
void start_typing(AppState& s, std::string text);

// Takes at most one message from each channel and applies it. Returns true when a
// run (or a countdown) is active, so the window should draw again within REPAINT_AFTER.
bool pump_run_messages(AppState& s);

}  // namespace penwright
