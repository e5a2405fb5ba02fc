#pragma once

#include <chrono>

namespace penwright {

// Sleeps until `deadline` on the steady clock, never returning before it and
// normally within a millisecond after it, also while the program's window is in
// the background. A deadline already past returns at once.
void precise_sleep_until(std::chrono::steady_clock::time_point deadline);

}  // namespace penwright
