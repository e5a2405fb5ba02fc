#pragma once

#include <chrono>
#include <optional>

namespace penwright {

using PaceTime = std::chrono::steady_clock::time_point;

// While a run is in progress, frames are shown at most this often: 30 a second
// keeps the countdown smooth and answers input without delay to the eye.
inline constexpr std::chrono::milliseconds FRAME_INTERVAL{33};
// While a run writes or types, its messages (each piece of the answer, each key
// typed) are taken at most this often. At 200 words per minute the progress
// moves a key or two a frame, and a software renderer (a third of a core for 60
// frames a second) draws 10 frames a second instead of one for each key.
inline constexpr std::chrono::milliseconds RUN_FRAME_INTERVAL{100};
// Frames built after each event from the system (input, a change of the window),
// so that moves and hover states settle before the loop sleeps again (a screen
// change shows one frame after its click).
inline constexpr int FRAMES_AFTER_EVENT = 3;
// While a text box has the keyboard its caret blinks; a slow tick is enough.
inline constexpr std::chrono::milliseconds CARET_TICK{500};
// While a run is in progress the stop key is looked at this often: on X11 its
// presses come on a connection of their own, which does not wake the loop.
inline constexpr std::chrono::milliseconds STOP_KEY_TICK{16};

// Why the window loop woke up.
enum class Wake {
    Event,    // from the system: input, or a change of the window
    Message,  // a run's worker sent a message
    Timer,    // the moment next_wake() gave came
};

// What a frame that has just been built found.
struct BuiltFrame {
    bool run_in_progress = false;
    bool animating = false;   // it moves by itself (the countdown)
    bool text_input = false;  // a text box has the keyboard
    bool changed = false;     // it looks different from the frame on screen
};

// When the window loop builds frames and which of them it shows. Building one
// (the screens' layout, the run's messages taken) is cheap; showing it (drawing
// and swapping) is what costs. So a frame is shown only when it looks different
// from the one on screen, and a run gets frames on a clock of its own instead of
// one for each of its messages.
class FramePacer {
public:
    // The loop woke at `now`. True when it is to build a frame; false when only
    // the stop key is due.
    bool woke(PaceTime now, Wake why);

    // Whether to show the frame built at `now`.
    bool show(const BuiltFrame& frame, PaceTime now);

    // When the loop has to wake even if nothing happens; nothing: not before an
    // event or a message. A moment already past: at once.
    std::optional<PaceTime> next_wake() const;

private:
    std::optional<PaceTime> next_frame() const;

    int settle_frames_ = FRAMES_AFTER_EVENT;  // the first frames settle as after an event
    PaceTime last_built_{};
    PaceTime last_woken_{};
    std::optional<PaceTime> last_shown_;
    bool held_ = false;             // the last frame built changed, too soon after the last one shown
    bool message_waiting_ = false;  // for the run's next frame
    BuiltFrame last_{};
};

}  // namespace penwright
