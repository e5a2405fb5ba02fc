// The pace of typing: delays from the typing speed and the jitter, and the jitter
// generator itself.
#include "typing/typing_pacing.hpp"

#include <chrono>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "typing/precise_sleep.hpp"

namespace penwright {
namespace {

TEST(TypingPacing, BaseDelayFollowsTheTypingSpeed) {
    struct Case {
        std::uint32_t wpm;
        double ms;
    };
    const Case cases[] = {
        {60, 200.0},  {15, 800.0},  {200, 60.0},
        {120, 100.0}, {0, 800.0},    // a hand-edited 0 types at the slowest speed, not never
        {1, 800.0},                  // nor the settings' range
        {14, 800.0},  {1000, 12.0},  // above the settings' range: taken as it is
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(base_delay_ms(c.wpm), c.ms) << c.wpm << " wpm";
}

// Every delay at 15, 60 and 200 words per minute lies within the jitter's bounds,
// and the bounds themselves come out as whole milliseconds without rounding loss.
TEST(TypingPacing, DelayBoundsAtTheSettingsSpeeds) {
    struct Case {
        std::uint32_t wpm;
        double jitter;
        std::uint64_t ms;
    };
    const Case cases[] = {
        {15, JITTER_MIN, 640}, {15, JITTER_MAX, 960}, {15, 1.0, 800},        {60, JITTER_MIN, 160},
        {60, JITTER_MAX, 240}, {60, 1.0, 200},        {200, JITTER_MIN, 48}, {200, JITTER_MAX, 72},
        {200, 1.0, 60},        {200, 0.99, 59},  // 59.4: cut toward zero, not rounded
        {0, JITTER_MAX, 960},
    };
    for (const Case& c : cases)
        EXPECT_EQ(character_delay_ms(base_delay_ms(c.wpm), c.jitter), c.ms) << c.wpm << " wpm, jitter " << c.jitter;
}

TEST(TypingPacing, DelayIsAtLeastOneMillisecondAndSaturates) {
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        double base;
        double jitter;
        std::uint64_t ms;
    };
    const Case cases[] = {
        {base_delay_ms(std::numeric_limits<std::uint32_t>::max()), JITTER_MIN, MIN_DELAY_MS},
        {0.0, 1.0, 1},
        {1.9, 1.0, 1},
        {2.5, 1.0, 2},
        {1e30, 1.0, MAX},
        {std::numeric_limits<double>::infinity(), 1.0, MAX},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(character_delay_ms(c.base, c.jitter), c.ms) << c.base;
}

TEST(JitterSource, DrawsFromTheClosedRangeAndCoversIt) {
    JitterSource jitter;
    double lo = 2.0, hi = 0.0, sum = 0.0;
    constexpr int DRAWS = 200000;
    for (int i = 0; i < DRAWS; ++i) {
        const double j = jitter();
        ASSERT_GE(j, JITTER_MIN);
        ASSERT_LE(j, JITTER_MAX);
        lo = std::min(lo, j), hi = std::max(hi, j), sum += j;
    }
    EXPECT_LT(lo, 0.801);
    EXPECT_GT(hi, 1.199);
    EXPECT_NEAR(sum / DRAWS, 1.0, 0.005);
}

TEST(JitterSource, EachSourceIsSeededAfresh) {
    JitterSource a, b;
    std::vector<double> from_a, from_b;
    for (int i = 0; i < 8; ++i) from_a.push_back(a()), from_b.push_back(b());
    EXPECT_NE(from_a, from_b) << "two threads must not type with the same pauses";
}

// The pacing relies on never waking early: an early wake-up would be taken for
// the deadline and shorten the pause. A deadline already past must not wait.
TEST(PreciseSleep, NeverReturnsBeforeTheDeadline) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    for (const auto wait : {0ms, 1ms, 2ms, 5ms}) {
        const auto deadline = Clock::now() + wait;
        precise_sleep_until(deadline);
        EXPECT_GE(Clock::now(), deadline) << wait.count() << " ms";
    }
    const auto before = Clock::now();
    precise_sleep_until(before - 1h);
    EXPECT_LT(Clock::now() - before, 1s);
}

}  // namespace
}  // namespace penwright
