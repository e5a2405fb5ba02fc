#pragma once

#include <optional>
#include <string>

#include "app/app_state.hpp"

namespace penwright {

// The window title, which tells the user how the run goes while they look at
// another window: "Penwright", "Penwright - writing...", "Penwright - text ready",
// "Penwright - typing 45%", "Penwright - paused", ...
std::string window_title(const AppState& s);

// Why the window should draw the user's eye (a flashing taskbar button, the
// urgency hint), if it should.
enum class Attention { None, Error, WaitingForTarget, Paused };
Attention attention_wanted(const AppState& s);

// What the main screen says under a run that ended well, until the next Start:
// how much was typed or copied (as success), or that the answer was cut off
// (plainly, as a caution; for a text in review already while it is read).
// Nothing for a run that failed, was stopped or goes on.
struct RunNotice {
    std::string text;
    bool caution = false;
};
std::optional<RunNotice> run_notice(const AppState& s);

}  // namespace penwright
