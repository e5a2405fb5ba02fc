// The typing worker against a recording keyboard, with the clock, the sleep and
// the jitter handed in, so no test waits for real.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "common/log.hpp"
#include "recording_keyboard.hpp"
#include "typing/typing_pacing.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::KeyJournal;
using testing::RecordingKeyboard;

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> records;  // "<level> <text>"

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        records.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + " " +
                          std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
};

// One step of a run as the target would see it: a keystroke or a progress message,
// with the (fake) time it happened at, in milliseconds from the run's start.
struct Step {
    std::string what;  // a keyboard entry, or "progress"
    float progress = 0.0f;
    long long at_ms = 0;
};

class TypingRun : public ::testing::Test {
protected:
    void SetUp() override {
        log().sinks().push_back(sink);
        log().set_level(spdlog::level::info);
    }
    void TearDown() override {
        auto& sinks = log().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
        log().set_level(spdlog::level::off);
    }

    TypingEnvironment env() {
        return {
            .open_keyboard = [this]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
                ++keyboards_opened;
                if (open_error) return std::unexpected(*open_error);
                return std::make_unique<RecordingKeyboard>(journal, [this](const std::string& e) { on_keystroke(e); });
            },
            .now = [this] { return clock; },
            .sleep_until =
                [this](SteadyTime deadline) {
                    const auto late = sleeps.size() < oversleep.size() ? oversleep[sleeps.size()] : 0ms;
                    sleeps.push_back(ms_since_start(deadline));
                    clock = std::max(clock, deadline) + late;
                },
            .draw_jitter =
                [this] {
                    ++jitter_draws;
                    if (jitters.empty()) return 1.0;
                    const double j = jitters.front();
                    jitters.pop_front();
                    return j;
                },
        };
    }

    void run(const std::string& text, std::uint32_t wpm = 60) {
        run_typing(text, progress_tx, stop_flag, text_tx, wpm, env());
        take_progress();
    }

    long long ms_since_start(SteadyTime t) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - START).count();
    }

    void on_keystroke(const std::string& entry) {
        take_progress();
        steps.push_back({entry, 0.0f, ms_since_start(clock)});
        if (on_key) on_key(entry);
    }

    void take_progress() {
        if (!progress_rx) return;
        while (const auto p = progress_rx->try_recv()) steps.push_back({"progress", *p, ms_since_start(clock)});
    }

    std::vector<float> progress() const {
        std::vector<float> out;
        for (const Step& s : steps)
            if (s.what == "progress") out.push_back(s.progress);
        return out;
    }

    std::vector<long long> keystroke_times() const {
        std::vector<long long> out;
        for (const Step& s : steps)
            if (s.what.rfind("press", 0) == 0 || s.what.rfind("text", 0) == 0) out.push_back(s.at_ms);
        return out;
    }

    std::vector<std::string> run_texts() {
        std::vector<std::string> out;
        while (const auto t = text_rx->try_recv()) out.push_back(*t);
        return out;
    }

    static inline const SteadyTime START = SteadyTime{} + 1000h;

    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    std::shared_ptr<KeyJournal> journal = std::make_shared<KeyJournal>();
    StopFlag stop_flag = std::make_shared<std::atomic<bool>>(false);
    Sender<float> progress_tx = make_channel<float>().first;  // replaced below
    std::optional<Receiver<float>> progress_rx;
    Sender<std::string> text_tx = make_channel<std::string>().first;
    std::optional<Receiver<std::string>> text_rx;

    SteadyTime clock = START;
    std::vector<long long> sleeps;  // deadlines, ms from START
    std::vector<std::chrono::milliseconds> oversleep;  // how late each sleep wakes
    std::deque<double> jitters;
    int jitter_draws = 0;
    int keyboards_opened = 0;
    std::optional<std::string> open_error;
    std::function<void(const std::string&)> on_key;
    std::vector<Step> steps;

public:
    TypingRun() {
        auto [ptx, prx] = make_channel<float>();
        progress_tx = ptx;
        progress_rx.emplace(std::move(prx));
        auto [ttx, trx] = make_channel<std::string>();
        text_tx = ttx;
        text_rx.emplace(std::move(trx));
    }
};

TEST_F(TypingRun, TypesEachCharacterAsItsKeystroke) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"whitespace as named keys", "a b\tc\nd",
         {"text a", "press Space", "release Space", "text b", "press Tab", "release Tab", "text c", "press Return",
          "release Return", "text d"}},
        {"carriage return and other controls as characters", "x\r\x1b", {"text x", "text \r", "text \x1b"}},
        {"any script, one character at a time", "é€Ж✓😀", {"text é", "text €", "text Ж", "text ✓", "text 😀"}},
        {"nothing for an empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear(), sink->records.clear(), sleeps.clear();
        run(c.text);
        EXPECT_EQ(journal->entries(), c.keys);
        EXPECT_EQ(run_texts(), std::vector<std::string>{c.text}) << "the whole text goes to the GUI once";
        EXPECT_EQ(sink->records,
                  (std::vector<std::string>{"info Starting typing simulation.", "info Typing simulation finished."}));
    }
    EXPECT_EQ(keyboards_opened, 3) << "an empty text needs no keyboard";
}

// Progress goes out before characters 0, 10, 20, ... and before the last one,
// as the fraction that counts the character about to be typed.
TEST_F(TypingRun, ReportsProgressBeforeEveryTenthAndTheLastCharacter) {
    struct Case {
        std::string text;
        std::vector<std::size_t> before;  // indices of the characters preceded by a message
    };
    const std::string emoji = "😀";
    std::string eleven_emoji;
    for (int i = 0; i < 11; ++i) eleven_emoji += emoji;
    const Case cases[] = {
        {"a", {0}},
        {std::string(10, 'a'), {0, 9}},
        {std::string(11, 'a'), {0, 10}},
        {std::string(20, 'a'), {0, 10, 19}},
        {std::string(21, 'a'), {0, 10, 20}},
        {std::string(25, 'a'), {0, 10, 20, 24}},
        {eleven_emoji, {0, 10}},  // counted in characters, not bytes
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        steps.clear();
        run(c.text);
        const std::size_t n = journal->entries().size();
        journal->clear();
        std::vector<float> expected;
        for (std::size_t i : c.before) expected.push_back(static_cast<float>(i + 1) / static_cast<float>(n));
        EXPECT_EQ(progress(), expected);
        if (!expected.empty()) {
            EXPECT_EQ(expected.back(), 1.0f);
        }
        // Each message comes right before the character it counts.
        std::size_t typed = 0, next = 0;
        for (const Step& s : steps) {
            if (s.what != "progress") {
                ++typed;
                continue;
            }
            ASSERT_LT(next, c.before.size());
            EXPECT_EQ(typed, c.before[next++]);
        }
    }
}

TEST_F(TypingRun, PacesAgainstAbsoluteDeadlines) {
    // At 60 wpm the base is 200 ms; a typed character also holds its key 20 ms,
    // a space does not.
    jitters = {0.8, 1.2, 1.0, 0.9};
    run("ab c");
    EXPECT_EQ(keystroke_times(), (std::vector<long long>{0, 180, 440, 640}));
    EXPECT_EQ(sleeps, (std::vector<long long>{180, 440, 640, 840}));
    EXPECT_EQ(jitter_draws, 4) << "a new factor for every character";
}

TEST_F(TypingRun, LateWakeUpsAreMadeUpOrStartANewSchedule) {
    struct Case {
        const char* name;
        std::chrono::milliseconds late;
        std::vector<long long> keys;
        std::vector<long long> sleeps;
    };
    const Case cases[] = {
        {"a little late: the next pause is shorter", 50ms, {0, 230, 440, 640}, {180, 440, 640, 840}},
        {"far behind: no burst, a new schedule from now", 5000ms, {0, 5180, 5440, 5640}, {180, 5440, 5640, 5840}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear(), sleeps.clear(), clock = START;
        jitters = {0.8, 1.2, 1.0, 0.9};
        oversleep = {c.late};
        run("ab c");
        EXPECT_EQ(keystroke_times(), c.keys);
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

TEST_F(TypingRun, SpeedZeroTypesAtTheSlowestSettingsSpeed) {
    run("ab", 0);
    EXPECT_EQ(sleeps, (std::vector<long long>{820, 1640}));
}

TEST_F(TypingRun, StopBeforeStartSendsAndTypesNothing) {
    stop_flag->store(true);
    run("hello");
    EXPECT_EQ(sink->records, (std::vector<std::string>{"info Starting typing simulation.",
                                                       "warning Typing operation cancelled before starting."}));
    EXPECT_TRUE(run_texts().empty());
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(keyboards_opened, 0);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(TypingRun, StopDuringTypingLetsTheCurrentKeystrokeAndPauseFinish) {
    int typed = 0;
    on_key = [&](const std::string&) {
        if (++typed == 13) stop_flag->store(true);
    };
    run(std::string(30, 'a'));
    EXPECT_EQ(journal->entries().size(), 13u);
    EXPECT_EQ(sleeps.size(), 13u) << "the stopped character's pause still runs out";
    EXPECT_EQ(progress(), (std::vector<float>{1.0f / 30, 11.0f / 30}));
    EXPECT_EQ(sink->records.back(), "info Typing operation stopped by user.");
}

TEST_F(TypingRun, ClosedRunTextChannelEndsBeforeTyping) {
    text_rx.reset();
    run("hello");
    EXPECT_EQ(sink->records.back(), "error Failed to send text to main thread. Channel closed.");
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(keyboards_opened, 0);
}

TEST_F(TypingRun, ClosedProgressChannelEndsBeforeTheCharacterItCounts) {
    struct Case {
        const char* name;
        int close_after;  // keystrokes; -1: closed before the run
        std::size_t typed;
    };
    const Case cases[] = {
        {"closed from the start", -1, 0},
        {"closed while typing", 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = make_channel<float>();
        progress_tx = tx;
        progress_rx.emplace(std::move(rx));
        journal->clear(), sink->records.clear();
        int typed = 0;
        on_key = [&](const std::string&) {
            if (++typed == c.close_after) progress_rx.reset();
        };
        if (c.close_after < 0) progress_rx.reset();
        run(std::string(25, 'a'));
        EXPECT_EQ(journal->entries().size(), c.typed);
        EXPECT_EQ(sink->records.back(), "error Failed to send progress update. Channel closed.");
    }
}

TEST_F(TypingRun, GoesOnWithoutAKeyboardThatCannotBeOpened) {
    open_error = "cannot open the X display \":9\"";
    run("abc");
    EXPECT_EQ(sink->records, (std::vector<std::string>{
                                 "info Starting typing simulation.",
                                 "error Failed to open the keyboard: cannot open the X display \":9\"",
                                 "info Typing simulation finished.",
                             }));
    EXPECT_EQ(progress(), (std::vector<float>{1.0f / 3, 1.0f}));
    EXPECT_EQ(sleeps.size(), 3u);
}

// simulate_typing itself, with the system's clock, sleep and jitter and the
// keyboard that open_keyboard() gives this test program.
TEST(SimulateTyping, TypesThroughTheKeyboardItOpens) {
    auto& journal = testing::linked_key_journal();
    journal.clear();
    auto [ptx, prx] = make_channel<float>();
    auto [ttx, trx] = make_channel<std::string>();
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    // The fastest possible speed: 1 ms pauses.
    simulate_typing("a\tb", ptx, stop, ttx, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"text a", "press Tab", "release Tab", "text b"}));
    EXPECT_EQ(trx.try_recv(), "a\tb");
    EXPECT_EQ(prx.try_recv(), 1.0f / 3);
    EXPECT_EQ(prx.try_recv(), 1.0f);
    EXPECT_FALSE(prx.try_recv().has_value());

    journal.clear();
    stop->store(true);
    simulate_typing("a", ptx, stop, ttx, 60);
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_FALSE(trx.try_recv().has_value());
}

}  // namespace
}  // namespace penwright
