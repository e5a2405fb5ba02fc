#pragma once

#include <chrono>
#include <cstdint>
#include <random>

namespace penwright {

inline constexpr std::uint32_t CHARS_PER_WORD = 5;
inline constexpr double JITTER_MIN = 0.8;
inline constexpr double JITTER_MAX = 1.2;
inline constexpr std::uint64_t MIN_DELAY_MS = 1;
// A run that falls further behind its schedule than this (the machine slept, the
// system stalled) starts a new schedule instead of typing the backlog in a burst.
inline constexpr std::chrono::milliseconds MAX_CATCH_UP{1000};

// The mean pause after a character: 60 / (wpm × CHARS_PER_WORD) × 1000 ms.
double base_delay_ms(std::uint32_t typing_speed_wpm);

// One character's pause: base × jitter, at least MIN_DELAY_MS, cut to whole
// milliseconds (saturating).
std::uint64_t character_delay_ms(double base_ms, double jitter);

// The time from one character's key-down to the next one's: the drawn delay,
// but never less than the key's hold plus a millisecond, so the typing speed set
// is the speed typed.
std::chrono::milliseconds character_interval(std::uint64_t delay_ms, bool held);

// Uniform factors in [JITTER_MIN, JITTER_MAX], both ends included, from a
// generator seeded from the operating system. Each typing thread makes its own.
class JitterSource {
public:
    JitterSource();
    double operator()();

private:
    std::mt19937_64 engine_;
    std::uniform_real_distribution<double> distribution_;
};

}  // namespace penwright
