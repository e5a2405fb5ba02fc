#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "typing/channel.hpp"
#include "typing/text_feed.hpp"

namespace penwright {

// One run's stop token: raised by STOP on the GUI thread, read by that run's
// workers. Every run gets a fresh one, so a later run never lowers it again.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Why a typing run holds its next keystroke back.
enum class TypingWait {
    NoWait,        // typing
    ForTarget,     // no window but the program's own has the focus yet
    FocusLost,     // the window being typed into lost the focus
    ModifierHeld,  // the user holds Ctrl, Alt, Shift, AltGr or Super
};

// What a typing worker tells the GUI thread, tagged with its run's number so a
// report of an earlier run is never taken for the current one's.
struct TypingReport {
    enum class Kind {
        Progress,             // `progress` of the text received so far reached, `typed` characters
                              // (both count the character about to be typed)
        Wait,                 // `wait` changed
        Failed,               // the run ended early; `message` says why
        KeyboardUnavailable,  // no keystrokes can be sent; the run goes on without them
        Finished,             // the whole text, `typed` characters, has been typed
    };
    std::uint64_t run_number = 0;
    Kind kind = Kind::Progress;
    float progress = 0.0f;
    TypingWait wait = TypingWait::NoWait;
    std::string message;
    std::size_t typed = 0;

    static TypingReport progressed(std::uint64_t run, float p, std::size_t typed = 0) {
        return {run, Kind::Progress, p, {}, {}, typed};
    }
    static TypingReport waiting(std::uint64_t run, TypingWait w) { return {run, Kind::Wait, 0.0f, w, {}, 0}; }
    static TypingReport failed(std::uint64_t run, std::string m) {
        return {run, Kind::Failed, 0.0f, {}, std::move(m), 0};
    }
    static TypingReport keyboard_unavailable(std::uint64_t run) {
        return {run, Kind::KeyboardUnavailable, 0.0f, {}, {}, 0};
    }
    static TypingReport finished(std::uint64_t run, std::size_t typed) {
        return {run, Kind::Finished, 1.0f, {}, {}, typed};
    }
};

// Why a run stopped typing when its text broke off after `typed` characters.
std::string broke_off_message(std::size_t typed, const std::string& error);

inline constexpr const char* TARGET_CLOSED_MESSAGE =
    "The window being typed into was closed. The whole text is on the clipboard.";

// What one typing run gets when it starts.
struct TypingJob {
    std::uint64_t run_number = 0;
    std::string text;
    std::uint32_t typing_speed_wpm = 60;
    // The program's own top-level window as the system names it (0: none); a
    // run never types into it.
    std::uint64_t own_window = 0;
    // When set, the text comes from here as it arrives and `text` is not used:
    // typing follows the answer, waits when it catches up, and stops at once
    // when the answer breaks off.
    std::shared_ptr<TextFeed> feed = nullptr;
};

// The body of a typing worker thread: sends the whole text on `text_tx` (a
// job with a feed sends nothing there: its text reaches the GUI as it arrives), waits
// until a window other than the program's own has the keyboard focus and takes
// that window as its target, then types the text into it character by character
// at the job's speed. Before every keystroke it checks the stop token, that the
// target still has the focus and that no modifier key is held, and waits while
// either check fails. Reports go out on `reports`.
void simulate_typing(TypingJob job, Sender<TypingReport> reports, StopFlag stop_flag, Sender<std::string> text_tx);

}  // namespace penwright
