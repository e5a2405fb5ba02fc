#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/service/settings_file.hpp"
#include "generation/generate_text.hpp"
#include "typing/desktop_consent.hpp"
#include "typing/text_feed.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {

using MonotonicTime = std::chrono::steady_clock::time_point;

// Where a run stands. Every run begins with its countdown, or with its writing
// when its text is shown before typing (on a desktop that asks the user first,
// the countdown waits in AskingDesktop), and ends in one of the last five phases;
// the screens, the window title and the stop key follow it.
enum class RunPhase {
    AskingDesktop,       // the desktop asks the user whether Penwright may type; the countdown follows a yes
    Countdown,           // Start was pressed; the answer is asked for once the countdown has run out. Of a text
                         // shown before typing: "Type it" was pressed; typing starts once it has run out
    Writing,             // the answer is asked for; none of it has arrived yet (or, shown before typing or
                         // on a desktop that asks first, not all)
    Review,              // the whole text is shown before typing: the user reads and edits it, then has it typed,
                         // copies it, asks again or discards it; no worker runs and the stop key is free
    ConfirmingMissing,   // the desktop, or the keys of the user's layout, cannot type some characters: the user
                         // chooses to type the rest or not
    WaitingForWindow,    // text to type, but no window other than the program's own has had the focus
    Typing,              // keystrokes go out as the answer arrives
    PausedFocusLost,     // the window being typed into lost the focus
    PausedModifierHeld,  // the user holds Ctrl, Alt, Shift, AltGr or Super
    Done,                // the whole answer was typed
    LengthLimit,         // the whole answer was typed, but it was cut off at its token limit
    Failed,              // the answer or the typing failed; the error line says why
    Stopped,             // by STOP, the stop key or Discard
    Copied,              // the text shown before typing went to the clipboard instead
};

constexpr bool has_ended(RunPhase phase) {
    return phase == RunPhase::Done || phase == RunPhase::LengthLimit || phase == RunPhase::Failed ||
           phase == RunPhase::Stopped || phase == RunPhase::Copied;
}

// The phases in which a worker or the countdown is at work: STOP and the stop key
// end them. A text waiting in Review is not: the user decides what becomes of it.
constexpr bool under_way(RunPhase phase) { return !has_ended(phase) && phase != RunPhase::Review; }

// The phases in which the run's typing worker is at work.
constexpr bool typing_under_way(RunPhase phase) {
    return phase == RunPhase::WaitingForWindow || phase == RunPhase::Typing || phase == RunPhase::PausedFocusLost ||
           phase == RunPhase::PausedModifierHeld;
}

// One run, made whole when Start is pressed and replaced whole by the next one,
// so nothing of it reaches the next run. Its workers get copies of what they need
// (its number, its stop token, its feed), never a reference into it.
struct Run {
    std::uint64_t number = 0;  // tags what its workers send: a late message of an earlier run is dropped
    // Its own stop token: a later run never lowers it again.
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    RunPhase phase = RunPhase::Countdown;
    MonotonicTime started{};                  // when its countdown began (Start, or "Type it")
    Settings choices;                         // as they were when Start was pressed
    std::string instructions;                 // as sent: taken when Start was pressed, {clipboard} filled in
    bool text_ready = false;                  // its text is known before the countdown: typed once it ends
    std::optional<MonotonicTime> stopped_at;  // when STOP or Discard ended it; Start waits a moment after that
    // The answer, for its typing worker; a text shown before typing gets a new
    // feed with the text as the user left it when "Type it" is pressed.
    std::shared_ptr<TextFeed> feed = std::make_shared<TextFeed>();
    std::string answer;                   // the cleaned answer received so far; edited by the user in Review
    std::size_t received_characters = 0;  // in `answer`
    std::size_t typed_characters = 0;     // of it, by the typing worker
    bool length_limited = false;          // the answer stopped at its token limit
    bool thinking = false;                // the model is thinking aloud; none of that is typed
    std::string target_title;             // of the window typed into, where the system tells it
    TokenUsage usage;                     // as the service counted it, once the answer has ended
    // On a desktop that asks first: its session once allowed (closed when the run
    // ends), and the characters the user agreed to leave out.
    std::shared_ptr<GrantedSession> granted;
    std::u32string untypeable;
    // Said by its typing worker: how it types into its target, where worth saying.
    std::string method_words;
    // Its typing worker, typing keys of the user's layout, named characters the
    // layout lacks and waits until this is raised (or the run is stopped).
    bool keys_lack_characters = false;
    std::shared_ptr<std::atomic<bool>> type_the_rest = std::make_shared<std::atomic<bool>>(false);
};

// Typed against received so far, 0 to 1; the worker may be a piece ahead of the screen.
inline float typing_progress(const Run& run) {
    if (run.received_characters == 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(run.typed_characters) / static_cast<float>(run.received_characters));
}

// What a generation worker tells the GUI thread: a piece of the cleaned answer as
// it arrives, and, last, how the generation ended.
struct RunResult {
    std::uint64_t run_number = 0;
    std::string text;
    std::optional<GenerationEnd> end;
    // From the worker that asks the desktop for its consent instead.
    std::optional<std::expected<DesktopGrant, GrantFailure>> desktop{};
    // The model began (true) or ended (false) its thinking.
    std::optional<bool> thinking{};
};

}  // namespace penwright
