/*
 * Turns the run state into the window's title and into the reason, if there is one, for drawing
 * the user's eye. Both functions just read AppState, and both look at the typing wait only while a
 * run is typing.
 */
#include "app/run_status.hpp"

#include <cmath>

#include "app/main_window.hpp"

namespace penwright {

std::string window_title(const AppState& s) {
    const std::string name = WINDOW_TITLE;
    switch (s.run_state.kind) {
        case RunState::Idle: return s.countdown_started ? name + " - starting..." : name;
        case RunState::Generating: return name + " - writing...";
        case RunState::Typing: break;
    }
    switch (s.run_state.wait) {
        case TypingWait::ForTarget: return name + " - waiting for a window";
        case TypingWait::FocusLost:
        case TypingWait::ModifierHeld: return name + " - paused";
        case TypingWait::NoWait: break;
    }
    // The percentage is rounded down: 0.457 gives 45.7 and shows as 45%. fmax also turns a NaN
    // into 0, without which the cast to int would be undefined.
    const float progress = std::fmin(std::fmax(s.run_state.progress, 0.0f), 1.0f);
    return name + " - typing " + std::to_string(static_cast<int>(std::floor(progress * 100.0f))) + "%";
}

Attention attention_wanted(const AppState& s) {
    if (s.run_state.is(RunState::Typing)) {
        switch (s.run_state.wait) {
            case TypingWait::ForTarget: return Attention::WaitingForTarget;
            case TypingWait::FocusLost:
            case TypingWait::ModifierHeld: return Attention::Paused;
            case TypingWait::NoWait: break;
        }
    }
    // Reached when no typing wait applies, so a wait outranks an error message.
    return s.error_message ? Attention::Error : Attention::None;
}

}  // namespace penwright
