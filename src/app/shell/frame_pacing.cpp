/*
 * Decides, from the times it is handed, when the loop builds a frame, whether that frame is shown
 * and when to wake next. woke() and show() record the state, and next_frame() derives the due
 * moment from it for both woke() and next_wake(). Each frame built has to be reported to show(),
 * which counts down the settling frames and clears the waiting message.
 */
#include "app/shell/frame_pacing.hpp"

#include <algorithm>

namespace penwright {
namespace {

std::optional<PaceTime> earliest(std::optional<PaceTime> a, std::optional<PaceTime> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

bool FramePacer::woke(PaceTime now, Wake why) {
    last_woken_ = now;
    switch (why) {
        case Wake::Event: settle_frames_ = FRAMES_AFTER_EVENT; return true;
        case Wake::Message:
            if (!last_.run_in_progress) return true;
            // With nothing else due, a message that comes 40 ms after the last frame was built
            // waits until 100 ms, and later ones share that frame.
            message_waiting_ = true;
            break;
        case Wake::Timer: break;
    }
    const std::optional<PaceTime> frame = next_frame();
    return frame && now >= *frame;
}

bool FramePacer::show(const BuiltFrame& frame, PaceTime now) {
    last_built_ = now;
    message_waiting_ = false;
    if (settle_frames_ > 0) --settle_frames_;
    // The layout settles after the run's last frame as after an event.
    if (last_.run_in_progress && !frame.run_in_progress) settle_frames_ = FRAMES_AFTER_EVENT;
    last_ = frame;
    const bool soon_enough = !frame.run_in_progress || !last_shown_ || now - *last_shown_ >= FRAME_INTERVAL;
    const bool shown = frame.changed && soon_enough;
    held_ = frame.changed && !shown;
    if (shown) last_shown_ = now;
    return shown;
}

std::optional<PaceTime> FramePacer::next_frame() const {
    if (settle_frames_ > 0) return last_built_;
    std::optional<PaceTime> due;
    // held_ is set only when an earlier frame was shown too recently, so last_shown_ has a value
    // here.
    if (held_) due = earliest(due, *last_shown_ + FRAME_INTERVAL);
    // The run's clock: a frame for the messages that came, and one after each
    // frame shown, in which its layout settles.
    const bool run_frame = last_.animating || message_waiting_ || (last_.run_in_progress && last_shown_ == last_built_);
    if (run_frame) due = earliest(due, last_built_ + (last_.animating ? FRAME_INTERVAL : RUN_FRAME_INTERVAL));
    if (last_.text_input) due = earliest(due, last_built_ + CARET_TICK);
    return due;
}

std::optional<PaceTime> FramePacer::next_wake() const {
    std::optional<PaceTime> due = next_frame();
    if (last_.run_in_progress) due = earliest(due, last_woken_ + STOP_KEY_TICK);
    return due;
}

}  // namespace penwright
