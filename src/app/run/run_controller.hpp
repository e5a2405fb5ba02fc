#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/desktop/stop_key.hpp"
#include "app/desktop/stop_requests.hpp"

namespace penwright {

inline constexpr float COUNTDOWN_SECONDS = 3.0f;
// After STOP, Start does not react for this long, so that a double click on STOP
// cannot start a new run from the button that takes STOP's place.
inline constexpr std::chrono::milliseconds START_LOCK{500};

// Shown when a run has typed its whole text.
std::string typing_finished_message(std::size_t characters);
// Shown when a text in review was copied instead of typed.
std::string copied_message(std::size_t characters);
// Shown, not as an error, when a run has typed an answer cut off at its token limit.
extern const char* const LENGTH_LIMIT_MESSAGE;

// What the main screen shows of a running countdown.
struct CountdownView {
    float remaining = COUNTDOWN_SECONDS;  // seconds, never below 0
    float fraction = 0.0f;                // of the bar, 0 at the start, 1 at the end
    bool due() const { return !(remaining > 0.0f); }
};

// Whether a run is under way: counting down, writing or typing (waits and pauses included).
bool run_in_progress(const AppState& s);
// Whether a run has a text waiting to be read before it is typed (RunPhase::Review).
bool text_in_review(const AppState& s);
// Whether the last run has not ended: under way, or its text in review. Start does
// nothing and the typing choices stay as the run took them.
bool run_unfinished(const AppState& s);

// Start button: makes a new run in place of the last one, unless a run is
// unfinished, no API key is set (then it says so in red) or STOP was pressed less
// than START_LOCK ago. The run begins with its countdown or, when the settings say
// to show the text before typing, asks for the text at once (the user is watching).
// Where the desktop asks first (the route's consent), the countdown waits for its yes (AskingDesktop).
void start_countdown(AppState& s, MonotonicTime now = std::chrono::steady_clock::now());

// Instructions may name the clipboard's text with this field; a run sends that text in its place.
inline constexpr std::string_view CLIPBOARD_FIELD = "{clipboard}";

// The instructions with the clipboard's text in place of every CLIPBOARD_FIELD;
// the clipboard is read only when the field is there. NoClipboardText when it
// is and the clipboard holds no text.
std::expected<std::string, Trouble> fill_in_clipboard(std::string_view instructions, const ClipboardReader& clipboard);

// "Type it again" of a kept run: the text goes on the clipboard and is typed
// after the usual countdown, as a text read before typing is; nothing is asked
// of the service and the history keeps no new run. Nothing while a run is
// unfinished or for an empty text.
void type_again(AppState& s, const std::string& text, MonotonicTime now = std::chrono::steady_clock::now());

// "Type the rest": a run whose text has characters the desktop's layout cannot
// type goes on without them, as the user was told.
void type_the_rest(AppState& s);

// The countdown at `now`, or nothing when none runs. The caller draws it and then,
// if it is due, calls end_countdown.
std::optional<CountdownView> evaluate_countdown(const AppState& s,
                                                MonotonicTime now = std::chrono::steady_clock::now());

// Ends the countdown and starts the run's generation worker; typing starts with
// the answer's first piece.
void start_generation(AppState& s);

// Ends the countdown: starts the generation, or, for a text the user has read
// ("Type it"), the typing of that text.
void end_countdown(AppState& s);

// What the buttons under a text in review do; each does nothing unless the last
// run's text is in review, and each clears the error line.
// "Type it": the text as the user left it goes on the clipboard and is typed after
// the countdown, into the window chosen as for any run. Nothing when the text is empty.
void type_reviewed_text(AppState& s, MonotonicTime now = std::chrono::steady_clock::now());
// "Copy": the text goes on the clipboard and the run ends without typing
// (RunPhase::Copied). A clipboard that cannot be written says so in red and keeps
// the text in review.
void copy_reviewed_text(AppState& s);
// "Write again": a new run with the same choices asks for a new text at once; the
// text in review goes with the run it belonged to.
void write_again(AppState& s, MonotonicTime now = std::chrono::steady_clock::now());
// "Discard": the run ends as if stopped, and the main screen is idle again.
void discard_text(AppState& s, MonotonicTime now = std::chrono::steady_clock::now());

// STOP button, and the stop key: ends the run in progress, its countdown
// included. Whatever its workers still report is dropped.
void stop_run(AppState& s, MonotonicTime now = std::chrono::steady_clock::now());

// Takes every message the workers have sent and applies those of the current
// run: the window draws when a message comes, not on a clock, so one left behind
// would wait for the next. Returns true while a run is in progress, its countdown
// included. A text shown before typing goes into review when its answer has ended,
// neither copied nor typed.
bool pump_run_messages(AppState& s);

// Takes the stop key while a run is in progress and gives it back after; a press
// of it stops the run. Called once per frame, before the screen is drawn.
void watch_stop_key(AppState& s, StopKey& key);

// Watches every way to stop a run from outside the window: the stop key as
// above, and requests from other instances (`penwright --stop`), which stop the
// run in progress. Called once per frame, so a request made while no run is
// under way is answered as such and never stops a later run.
void watch_stop_requests(AppState& s, StopRequests& stops);

}  // namespace penwright
