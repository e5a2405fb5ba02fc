#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/channel.hpp"
#include "typing/focus_probe.hpp"
#include "typing/keyboard.hpp"
#include "typing/line_breaks.hpp"
#include "typing/text_feed.hpp"
#include "typing/typing_method.hpp"

namespace penwright {

// One run's stop token: raised by STOP on the GUI thread, read by that run's
// workers. Every run gets a fresh one, so a later run never lowers it again.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Progress goes out before every character (and so before the last one); the
// window decides how often it shows it.
inline constexpr std::size_t PROGRESS_EVERY = 1;
// How often a run that waits (for a target, for the focus to come back, for a
// modifier to be let go) looks again, and so how soon it notices STOP then.
inline constexpr std::chrono::milliseconds WAIT_POLL{50};
// How often a run that has typed all the text it has looks for more.
inline constexpr std::chrono::milliseconds FEED_POLL{10};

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
        Progress,             // `typed` characters, counting the one about to be typed
        Wait,                 // `wait` changed
        Failed,               // the run ended early; `message` says why
        KeyboardUnavailable,  // no keystrokes can be sent; the run goes on without them
        Finished,             // the whole text, `typed` characters, has been typed
        Target,               // the run took a window to type into; `message` is its title, maybe empty
        Method,               // how the run types into its target; `message` says it, and why
        Missing,              // keys of the layout cannot make the characters in `message`: typing waits for the
                              // user to have the rest typed (TypingJob::type_the_rest) or to stop the run
    };
    std::uint64_t run_number = 0;
    Kind kind = Kind::Progress;
    TypingWait wait = TypingWait::NoWait;
    std::string message;
    std::size_t typed = 0;

    static TypingReport progressed(std::uint64_t run, std::size_t typed) {
        return {run, Kind::Progress, {}, {}, typed};
    }
    static TypingReport waiting(std::uint64_t run, TypingWait w) { return {run, Kind::Wait, w, {}, 0}; }
    static TypingReport failed(std::uint64_t run, std::string m) { return {run, Kind::Failed, {}, std::move(m), 0}; }
    static TypingReport keyboard_unavailable(std::uint64_t run) { return {run, Kind::KeyboardUnavailable, {}, {}, 0}; }
    static TypingReport finished(std::uint64_t run, std::size_t typed) { return {run, Kind::Finished, {}, {}, typed}; }
    static TypingReport target_chosen(std::uint64_t run, std::string title) {
        return {run, Kind::Target, {}, std::move(title), 0};
    }
    static TypingReport method_chosen(std::uint64_t run, std::string words) {
        return {run, Kind::Method, {}, std::move(words), 0};
    }
    static TypingReport missing(std::uint64_t run, std::string characters) {
        return {run, Kind::Missing, {}, std::move(characters), 0};
    }
};

// A Target report keeps this many characters of the window's title: enough to
// know the window again, never a page of text from a window that names itself
// after its document.
inline constexpr std::size_t TARGET_TITLE_CHARACTERS = 200;

// Why a run stopped typing when its text broke off after `typed` characters.
std::string broke_off_message(std::size_t typed, const std::string& error);

inline constexpr const char* TARGET_CLOSED_MESSAGE =
    "The window being typed into was closed. The whole text is on the clipboard.";
inline constexpr const char* TARGET_ELEVATED_MESSAGE =
    "Nothing was typed: Windows blocks keys into programs run as administrator, and the window with the focus "
    "belongs to one. The whole text is on the clipboard.";

// What one typing run gets when it starts.
struct TypingJob {
    std::uint64_t run_number = 0;
    std::uint32_t typing_speed_wpm = 60;
    // The text as it arrives: typing follows it, waits when it catches up, and
    // stops at once when it breaks off. A text known in full is TextFeed::whole.
    std::shared_ptr<TextFeed> feed;
    LineBreaks line_breaks = LineBreaks::Enter;
    TypingMethodChoice method = TypingMethodChoice::Automatic;
    // Raised by the GUI when the user has the text typed without the characters a
    // Missing report named.
    std::shared_ptr<std::atomic<bool>> type_the_rest = std::make_shared<std::atomic<bool>>(false);
};

using SteadyTime = std::chrono::steady_clock::time_point;

// What a typing run types into, checks before each keystroke and paces itself with.
struct TypingEnvironment {
    std::function<std::expected<std::unique_ptr<Keyboard>, std::string>()> open_keyboard;
    std::function<std::expected<std::unique_ptr<FocusProbe>, std::string>()> open_focus_probe;
    std::function<SteadyTime()> now;
    std::function<void(SteadyTime)> sleep_until;
    std::function<double()> draw_jitter;
};

// How a typing run opens its keyboard and focus probe, on the thread that types.
struct TypingDevices {
    std::function<std::expected<std::unique_ptr<Keyboard>, std::string>()> open_keyboard;
    std::function<std::expected<std::unique_ptr<FocusProbe>, std::string>()> open_focus_probe;
};

// Those devices with the steady clock, precise_sleep_until and a new JitterSource.
TypingEnvironment paced_typing_environment(TypingDevices devices);

// The body of a typing worker thread. Waits until a window other than the
// program's own has the keyboard focus and takes that window as its target,
// reporting its title (Target) before the first keystroke into it, then types
// the job's text into it character by character at the job's speed, as the
// text arrives. A target that the system keeps keys from (on Windows, a program
// run as administrator) ends the run before its first keystroke. With the target it settles how characters go
// (job.method; Automatic: keyboard keys for a remote desktop's or virtual machine's window), saying so (Method);
// as keyboard keys it waits for the whole text, and where the layout lacks characters names them (Missing) and
// waits for job.type_the_rest. Before every keystroke it checks the stop token, that
// the target still has the focus and that no modifier key is held, and waits while either check fails. Character i + 1
// starts at the start of character i plus character_interval, so a late wake-up shortens the next pause instead of
// delaying everything after it; a wait before a keystroke starts a new schedule
// from the moment typing goes on. Reports go out on `reports`.
void run_typing(const TypingJob& job, const Sender<TypingReport>& reports, const StopFlag& stop_flag,
                const TypingEnvironment& env);

}  // namespace penwright
