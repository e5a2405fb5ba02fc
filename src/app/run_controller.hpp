#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/stop_key.hpp"
#ifndef _WIN32
#include "app/stop_socket.hpp"
#endif

namespace penwright {

inline constexpr float COUNTDOWN_SECONDS = 3.0f;
// After STOP, Start does not react for this long, so that a double click on STOP
// cannot start a new run from the button that takes STOP's place.
inline constexpr std::chrono::milliseconds START_LOCK{500};

// Shown instead of starting when no API key is set.
extern const char* const NO_API_KEY_MESSAGE;
// Shown when a run has typed its whole text.
std::string typing_finished_message(std::size_t characters);
// Shown, not as an error, when a run has typed an answer cut off at its token limit.
extern const char* const LENGTH_LIMIT_MESSAGE;

// Error texts longer than this are cut for the screen, ending in "..."; the log
// keeps them whole.
inline constexpr std::size_t SHOWN_ERROR_LENGTH = 2000;
std::string shorten_for_screen(std::string message);

// What the main screen shows of a running countdown.
struct CountdownView {
    float remaining = COUNTDOWN_SECONDS;  // seconds, never below 0
    float fraction = 0.0f;                // of the bar, 0 at the start, 1 at the end
    bool due() const { return !(remaining > 0.0f); }
};

// Whether a run is under way: counting down, writing or typing (waits and pauses included).
bool run_in_progress(const AppState& s);

// Start button: makes a new run, in its countdown, in place of the last one,
// unless a run is in progress, no API key is set (then it says so in red) or STOP
// was pressed less than START_LOCK ago. With a portal way, the run first asks the
// desktop (AskingDesktop) and counts down once the user allowed it.
void start_countdown(AppState& s, MonotonicTime now = std::chrono::steady_clock::now());

// "Type the rest": a portal run whose text has characters the desktop cannot
// type goes on without them, as the user was told.
void type_the_rest(AppState& s);

// The countdown at `now`, or nothing when none runs. The caller draws it and then,
// if it is due, calls start_generation.
std::optional<CountdownView> evaluate_countdown(const AppState& s,
                                                MonotonicTime now = std::chrono::steady_clock::now());

// Ends the countdown and starts the run's generation worker; typing starts with
// the answer's first piece.
void start_generation(AppState& s);

// STOP button, and the stop key: ends the run in progress, its countdown
// included. Whatever its workers still report is dropped.
void stop_run(AppState& s, MonotonicTime now = std::chrono::steady_clock::now());

// Takes every message the workers have sent and applies those of the current
// run: the window draws when a message comes, not on a clock, so one left behind
// would wait for the next. Returns true while a run is in progress, its countdown
// included.
bool pump_run_messages(AppState& s);

// Takes the stop key while a run is in progress and gives it back after; a press
// of it stops the run. Called once per frame, before the screen is drawn.
void watch_stop_key(AppState& s, StopKey& key);

#ifndef _WIN32
// Answers `penwright --stop`: a request stops the run in progress. Called once
// per frame, like watch_stop_key, so a request made while no run is under way is
// answered as such and never stops a later run.
void watch_stop_socket(AppState& s, StopSocket& socket);
#endif

}  // namespace penwright
