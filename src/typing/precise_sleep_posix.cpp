#include "typing/precise_sleep.hpp"

#include <thread>

namespace penwright {

// The steady clock is CLOCK_MONOTONIC, and an absolute clock_nanosleep on it
// already wakes within tens of microseconds.
void precise_sleep_until(std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

}  // namespace penwright
