#include "typing/typing_pacing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "profile/user_profile.hpp"
#include "typing/keyboard.hpp"

namespace penwright {

double base_delay_ms(std::uint32_t typing_speed_wpm) {
    // Speeds below the slowest the settings offer can only come from a hand-edited
    // profile; they type at that slowest speed (0 would never type at all).
    const std::uint32_t wpm = std::max(typing_speed_wpm, MIN_TYPING_SPEED_WPM);
    return 60.0 / (static_cast<double>(wpm) * CHARS_PER_WORD) * 1000.0;
}

std::uint64_t character_delay_ms(double base_ms, double jitter) {
    const double delay = std::max(base_ms * jitter, static_cast<double>(MIN_DELAY_MS));
    // 2^64 is exact in a double; anything from there on (or NaN) saturates.
    constexpr double LIMIT = 18446744073709551616.0;
    if (!(delay < LIMIT)) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(delay);
}

std::chrono::milliseconds character_interval(std::uint64_t delay_ms, bool held) {
    const auto delay = std::chrono::milliseconds(delay_ms);
    if (!held) return delay;
    return std::max(delay, KEY_HOLD + std::chrono::milliseconds(1));
}

JitterSource::JitterSource()
    // The upper bound of a uniform real distribution is open; the next double
    // above JITTER_MAX lets JITTER_MAX itself be drawn.
    : distribution_(JITTER_MIN, std::nextafter(JITTER_MAX, 2.0)) {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    engine_.seed(seed);
}

double JitterSource::operator()() {
    // Rounding inside the distribution can land on its open bound.
    return std::clamp(distribution_(engine_), JITTER_MIN, JITTER_MAX);
}

}  // namespace penwright
