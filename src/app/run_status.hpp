#pragma once

#include <string>

#include "app/app_state.hpp"

namespace penwright {

// The window title, which tells the user how the run goes while they look at
// another window: "Penwright", "Penwright - writing...", "Penwright - typing 45%",
// "Penwright - paused", ...
std::string window_title(const AppState& s);

// Why the window should draw the user's eye (a flashing taskbar button, the
// urgency hint), if it should.
enum class Attention { None, Error, WaitingForTarget, Paused };
Attention attention_wanted(const AppState& s);

}  // namespace penwright
