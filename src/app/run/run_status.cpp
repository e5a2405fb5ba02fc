/*
 * Turns the run's phase and the error line into what the user is told: the title, the call for
 * attention and the closing notice. The three functions only read the state and keep nothing
 * between calls, so an answer holds just for the moment it is asked. Each copes with there being
 * no run yet.
 */
#include "app/run/run_status.hpp"

#include <cmath>

#include "app/main_window.hpp"
#include "app/run/run_controller.hpp"

namespace penwright {

std::string window_title(const AppState& s) {
    const std::string name = WINDOW_TITLE;
    if (!s.runs.current) return name;
    switch (s.runs.current->phase) {
        case RunPhase::AskingDesktop: return name + " - waiting for the desktop";
        case RunPhase::Countdown: return name + " - starting...";
        case RunPhase::ConfirmingMissing: return name + " - waiting for you";
        case RunPhase::Writing: return name + " - writing...";
        case RunPhase::Review: return name + " - text ready";
        case RunPhase::WaitingForWindow: return name + " - waiting for a window";
        case RunPhase::PausedFocusLost:
        case RunPhase::PausedModifierHeld: return name + " - paused";
        case RunPhase::Typing: {
            const float progress = typing_progress(*s.runs.current);
            // Rounded down, so 0.999 shows as 99% and 100% waits until the progress is full.
            return name + " - typing " + std::to_string(static_cast<int>(std::floor(progress * 100.0f))) + "%";
        }
        case RunPhase::Done:
        case RunPhase::LengthLimit:
        case RunPhase::Failed:
        case RunPhase::Stopped:
        case RunPhase::Copied: break;
    }
    return name;
}

// A waiting or paused run comes before an error still on screen; the error counts in the other
// phases and also without a run.
Attention attention_wanted(const AppState& s) {
    if (s.runs.current) {
        switch (s.runs.current->phase) {
            case RunPhase::WaitingForWindow: return Attention::WaitingForTarget;
            case RunPhase::PausedFocusLost:
            case RunPhase::PausedModifierHeld: return Attention::Paused;
            default: break;
        }
    }
    return s.error.text ? Attention::Error : Attention::None;
}

std::optional<RunNotice> run_notice(const AppState& s) {
    if (!s.runs.current) return std::nullopt;
    switch (s.runs.current->phase) {
        case RunPhase::Done: return RunNotice{typing_finished_message(s.runs.current->typed_characters), false};
        case RunPhase::LengthLimit: return RunNotice{LENGTH_LIMIT_MESSAGE, true};
        // Copying ends a run without typing, so the count is of the characters received, not of
        // those typed.
        case RunPhase::Copied: return RunNotice{copied_message(s.runs.current->received_characters), false};
        case RunPhase::Review:
            if (s.runs.current->length_limited) return RunNotice{LENGTH_LIMIT_MESSAGE, true};
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace penwright
