#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "typing/channel.hpp"
#include "typing/focus_probe.hpp"
#include "typing/keyboard.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {

inline constexpr std::uint32_t CHARS_PER_WORD = 5;
// Progress goes out before every character; the window decides how often it
// shows it.
inline constexpr std::size_t PROGRESS_EVERY = 1;
inline constexpr double JITTER_MIN = 0.8;
inline constexpr double JITTER_MAX = 1.2;
inline constexpr std::uint64_t MIN_DELAY_MS = 1;
// Speeds below the slowest the settings offer can only come from a hand-edited
// profile; they type at that slowest speed (0 would never type at all).
inline constexpr std::uint32_t SLOWEST_TYPING_SPEED_WPM = 15;
// How often a run that waits (for a target, for the focus to come back, for a
// modifier to be let go) looks again, and so how soon it notices STOP then.
inline constexpr std::chrono::milliseconds WAIT_POLL{50};
// How often a run that has typed all the text it has looks for more.
inline constexpr std::chrono::milliseconds FEED_POLL{10};
// A run that falls further behind its schedule than this (the machine slept, the
// system stalled) starts a new schedule instead of typing the backlog in a burst.
inline constexpr std::chrono::milliseconds MAX_CATCH_UP{1000};

// The mean pause after a character: 60 / (wpm × CHARS_PER_WORD) × 1000 ms.
double base_delay_ms(std::uint32_t typing_speed_wpm);

// One character's pause: base × jitter, at least MIN_DELAY_MS, cut to whole
// milliseconds (saturating).
std::uint64_t character_delay_ms(double base_ms, double jitter);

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

using SteadyTime = std::chrono::steady_clock::time_point;

// What a typing run types into, checks before each keystroke and paces itself with.
struct TypingEnvironment {
    std::function<std::expected<std::unique_ptr<Keyboard>, std::string>()> open_keyboard;
    std::function<std::expected<std::unique_ptr<FocusProbe>, std::string>()> open_focus_probe;
    std::function<SteadyTime()> now;
    std::function<void(SteadyTime)> sleep_until;
    std::function<double()> draw_jitter;
};

// The platform keyboard and focus probe (which knows `own_window` as the
// program's own), the steady clock, precise_sleep_until and a new JitterSource.
TypingEnvironment system_typing_environment(std::uint64_t own_window = 0);

// The time from one character's key-down to the next one's: the drawn delay,
// but never less than the key's hold plus a millisecond, so the typing speed set
// is the speed typed.
std::chrono::milliseconds character_interval(std::uint64_t delay_ms, bool held);

// simulate_typing with its surroundings handed in. Character i + 1 starts at the
// start of character i plus character_interval, so a late wake-up shortens the
// next pause instead of delaying everything after it; a wait before a keystroke
// starts a new schedule from the moment typing goes on.
void run_typing(const TypingJob& job, const Sender<TypingReport>& reports, const StopFlag& stop_flag,
                const Sender<std::string>& text_tx, const TypingEnvironment& env);

}  // namespace penwright
