// The run controller's transitions, driven through its channels as the workers
// would drive them.
#include "app/run_controller.hpp"

#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/run_status.hpp"
#include "common/utf8.hpp"
#include "log_capture.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;

class RunControllerTest : public ::testing::Test {
public:
    void SetUp() override {
        s.api_key = "test-key";
        // Nothing listens there: a generation started by a test fails at once.
        s.api_config.base_url = "http://127.0.0.1:9";
        s.set_clipboard = [this](const std::string& text) -> std::expected<void, std::string> {
            clipboard = text;
            return {};
        };
    }

    // Ends whatever typing worker a test started: it waits on its run's feed.
    void TearDown() override { s.stop_flag->store(true); }

    // A run waiting for its text, as after the countdown's end.
    void enter_generating() {
        s.run_state = RunState::generating();
        s.run_number = 7;
        s.stop_flag = std::make_shared<std::atomic<bool>>(false);
        s.feed = std::make_shared<TextFeed>();
    }

    // A run of number 7 typing `text`, as after its text arrived.
    void enter_typing(const std::string& text = "Hello") {
        s.run_state = RunState::typing(0.0f);
        s.run_number = 7;
        s.typed_text = text;
        s.received_characters = decode_utf8(text).size();
    }

    static RunResult piece(std::uint64_t run, std::string text) { return {run, std::move(text), std::nullopt}; }
    static RunResult ended(std::uint64_t run, GenerationEnd end) { return {run, {}, std::move(end)}; }
    static RunResult broken(std::uint64_t run, std::string error) { return ended(run, GenerationEnd::broken(std::move(error))); }

    AppState s;
    std::string clipboard;
};

TEST_F(RunControllerTest, CountdownCountsDownFromThreeAndFillsTheBar) {
    const MonotonicTime t0{};
    start_countdown(s, t0 + 10s);
    struct Case {
        std::chrono::nanoseconds since;
        float remaining;
        float fraction;
        bool due;
    };
    const Case cases[] = {
        {0ns, 3.0f, 0.0f, false},
        {570ms, 2.43f, 0.19f, false},
        {1500ms, 1.5f, 0.5f, false},
        {2999ms, 0.001f, 0.99967f, false},
        {3s, 0.0f, 1.0f, true},
        {10s, 0.0f, 1.0f, true},
        {-2s, 3.0f, 0.0f, false},  // the clock went backwards: counts as no time
    };
    for (const Case& c : cases) {
        const auto view = evaluate_countdown(s, t0 + 10s + c.since);
        ASSERT_TRUE(view.has_value());
        EXPECT_NEAR(view->remaining, c.remaining, 1e-4) << c.since.count();
        EXPECT_NEAR(view->fraction, c.fraction, 1e-4) << c.since.count();
        EXPECT_EQ(view->due(), c.due) << c.since.count();
    }
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f", evaluate_countdown(s, t0 + 10s + 570ms)->remaining);
    EXPECT_STREQ(shown, "2.4");
}

TEST_F(RunControllerTest, NoCountdownWithoutStart) {
    EXPECT_FALSE(evaluate_countdown(s).has_value());
}

TEST_F(RunControllerTest, StopEndsTheRunOrTheCountdownAndClearsTheMessage) {
    const struct {
        const char* name;
        std::function<void(RunControllerTest&)> enter;
    } cases[] = {
        {"countdown", [](RunControllerTest& t) { start_countdown(t.s, MonotonicTime{} + 1s); }},
        {"generating", [](RunControllerTest& t) { t.enter_generating(); }},
        {"typing", [](RunControllerTest& t) { t.enter_typing(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.stop_flag = std::make_shared<std::atomic<bool>>(false);
        c.enter(*this);
        s.error_message = "old";
        EXPECT_TRUE(run_in_progress(s));
        stop_run(s, MonotonicTime{} + 2s);
        EXPECT_FALSE(run_in_progress(s));
        EXPECT_TRUE(s.run_state.is(RunState::Idle));
        EXPECT_TRUE(s.stop_flag->load());
        EXPECT_FALSE(s.countdown_started);
        EXPECT_FALSE(s.error_message);
    }
}

// A double click on STOP: its second click lands on Start, which does not react
// for half a second.
TEST_F(RunControllerTest, StartDoesNotReactForHalfASecondAfterStop) {
    const MonotonicTime stopped = MonotonicTime{} + 10s;
    const struct {
        std::chrono::milliseconds after;
        bool starts;
    } cases[] = {{0ms, false}, {120ms, false}, {499ms, false}, {500ms, true}, {3s, true}};
    for (const auto& c : cases) {
        enter_generating();
        stop_run(s, stopped);
        start_countdown(s, stopped + c.after);
        EXPECT_EQ(s.countdown_started.has_value(), c.starts) << c.after.count() << " ms after STOP";
        s.countdown_started.reset();
    }
}

TEST_F(RunControllerTest, NoKeyNoRun) {
    s.api_key.clear();
    start_countdown(s);
    EXPECT_FALSE(s.countdown_started);
    EXPECT_EQ(s.error_message, NO_API_KEY_MESSAGE);
    EXPECT_NE(std::string(NO_API_KEY_MESSAGE).find("ANTHROPIC_API_KEY"), std::string::npos);
    EXPECT_FALSE(run_in_progress(s));
}

// A later run never lowers the token of an earlier one, so a worker of a stopped
// run stays stopped whatever it is doing when the next run starts.
TEST_F(RunControllerTest, EveryRunHasItsOwnStopToken) {
    start_generation(s);
    const StopFlag first = s.stop_flag;
    stop_run(s);
    start_generation(s);
    EXPECT_NE(s.stop_flag, first);
    EXPECT_TRUE(first->load()) << "the stopped run stays stopped";
    EXPECT_FALSE(s.stop_flag->load());
    stop_run(s);

    // Both requests fail at once (nothing listens); their workers are done once
    // their results are in, so none is left running when the test ends.
    int results = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (results < 2 && std::chrono::steady_clock::now() < end) {
        if (s.result_rx.try_recv()) ++results;
        else std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(results, 2);
}

// Whatever a stopped run's generation brings back later is dropped: no red
// message comes back, no typing starts, and a countdown started in the meantime
// goes on.
TEST_F(RunControllerTest, LateOutcomesOfAStoppedRunAreDropped) {
    const struct {
        const char* name;
        RunResult result;
    } cases[] = {{"error", broken(7, "Request failed: timed out")}, {"text", piece(7, "typed anyway?")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter_generating();
        stop_run(s, MonotonicTime{} + 1s);
        start_countdown(s, MonotonicTime{} + 5s);
        s.result_tx.send(c.result);
        EXPECT_TRUE(pump_run_messages(s));
        EXPECT_TRUE(s.run_state.is(RunState::Idle)) << "no typing started";
        EXPECT_FALSE(s.error_message);
        EXPECT_TRUE(s.countdown_started) << "the new countdown goes on";
        EXPECT_TRUE(s.typed_text.empty());
        s.countdown_started.reset();
    }
}

TEST_F(RunControllerTest, ResultOfAnEarlierRunIsDiscarded) {
    enter_generating();
    s.result_tx.send(broken(6, "late"));
    s.result_tx.send(piece(6, "late text"));
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Generating));
    EXPECT_FALSE(s.error_message);
}

TEST_F(RunControllerTest, ErrorEndsTheRunAndKeepsTheTypedText) {
    enter_generating();
    s.typed_text = "from the last run";
    s.countdown_started = MonotonicTime{};
    s.result_tx.send(broken(7, "Request failed: refused"));
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_EQ(s.error_message, "Request failed: refused");
    EXPECT_FALSE(s.countdown_started);
    EXPECT_EQ(s.typed_text, "from the last run");
}

TEST_F(RunControllerTest, EmptyAnswerEndsTheRunWithAMessage) {
    enter_generating();
    s.result_tx.send(ended(7, {GenerationEnd::How::Complete, {}}));
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_EQ(s.error_message, "The answer had nothing to type.");
}

TEST_F(RunControllerTest, ProgressIsTypedAgainstReceivedAndTheFinishEndsTheRun) {
    s.report_tx.send(TypingReport::progressed(0, 0.25f, 1));  // arrives while Idle: dropped
    pump_run_messages(s);
    EXPECT_TRUE(s.run_state.is(RunState::Idle));

    enter_typing("Grüße 🙂");
    s.error_message = "shown until the run ends";
    s.report_tx.send(TypingReport::progressed(7, 0.5f, 2));
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Typing));
    EXPECT_FLOAT_EQ(s.run_state.progress, 2.0f / 7.0f);
    s.result_tx.send(piece(7, "1234567"));
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_FLOAT_EQ(s.run_state.progress, 2.0f / 14.0f) << "against all received so far";
    EXPECT_EQ(s.typed_text, "Grüße 🙂1234567");
    EXPECT_FALSE(s.notice);
    s.report_tx.send(TypingReport::finished(7, 14));
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_FALSE(s.error_message);
    EXPECT_EQ(s.notice, "Typed 14 characters. The whole text is on the clipboard.");
    EXPECT_FALSE(s.notice_is_caution);
    start_countdown(s);
    EXPECT_FALSE(s.notice) << "a new run clears it";
}

// The window takes the run's messages a few times a second, not one report a
// frame: one pump applies all that wait, in order.
TEST_F(RunControllerTest, OnePumpTakesEveryReportWaiting) {
    enter_typing("Hello");
    s.report_tx.send(TypingReport::progressed(7, 0.2f, 1));
    s.report_tx.send(TypingReport::waiting(7, TypingWait::FocusLost));
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_EQ(s.run_state.wait, TypingWait::FocusLost);
    EXPECT_FLOAT_EQ(s.run_state.progress, 1.0f / 5.0f);

    s.report_tx.send(TypingReport::waiting(7, TypingWait::NoWait));
    for (std::size_t typed = 2; typed <= 5; ++typed) s.report_tx.send(TypingReport::progressed(7, 0.0f, typed));
    s.report_tx.send(TypingReport::finished(7, 5));
    EXPECT_FALSE(pump_run_messages(s)) << "the run has ended";
    EXPECT_EQ(s.notice, typing_finished_message(5));
}

// The answer streams in: its first piece starts typing, every piece shows, and
// the clipboard gets the whole of it when it has ended.
TEST_F(RunControllerTest, TypingFollowsTheStreamAndTheClipboardGetsTheWholeAnswer) {
    enter_generating();
    s.result_tx.send(piece(7, "Dear Sam,"));
    s.result_tx.send(piece(7, "\nsee you"));
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Typing)) << "typing began with the first piece";
    EXPECT_EQ(s.typed_text, "Dear Sam,\nsee you");
    EXPECT_EQ(s.received_characters, 17u);
    EXPECT_TRUE(clipboard.empty()) << "not before the answer is complete";

    s.result_tx.send(piece(7, " soon."));
    s.result_tx.send(ended(7, {GenerationEnd::How::Complete, {}}));
    pump_run_messages(s);
    EXPECT_EQ(clipboard, "Dear Sam,\nsee you soon.");
    EXPECT_TRUE(s.run_state.is(RunState::Typing)) << "until the typing worker has finished";
    EXPECT_FALSE(s.error_message);
}

TEST_F(RunControllerTest, AnAnswerCutAtItsLengthLimitSaysSoPlainly) {
    enter_generating();
    s.result_tx.send(piece(7, "Dear Sam, the cake is"));
    s.result_tx.send(ended(7, {GenerationEnd::How::LengthLimit, {}}));
    pump_run_messages(s);
    s.report_tx.send(TypingReport::finished(7, 21));
    pump_run_messages(s);
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_EQ(s.notice, "The answer reached its length limit and may stop mid-sentence.");
    EXPECT_TRUE(s.notice_is_caution) << "shown plain, not as success and not in red";
    EXPECT_FALSE(s.error_message);
    EXPECT_EQ(clipboard, "Dear Sam, the cake is");
}

// A break after typing began: the clipboard holds what arrived, and the typing
// worker's report of how far it got ends the run in red.
TEST_F(RunControllerTest, ABreakAfterTypingBeganEndsWithWhatWasTyped) {
    enter_generating();
    s.result_tx.send(piece(7, "Dear Sam,\nThe ca"));
    s.result_tx.send(broken(7, "Request failed: nothing arrived for 30 s"));
    pump_run_messages(s);
    EXPECT_EQ(clipboard, "Dear Sam,\nThe ca");
    EXPECT_TRUE(s.run_state.is(RunState::Typing));
    EXPECT_FALSE(s.error_message) << "the typing worker tells how far it got";
    s.report_tx.send(TypingReport::failed(7, broke_off_message(12, "Request failed: nothing arrived for 30 s")));
    pump_run_messages(s);
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_EQ(s.error_message, "The answer broke off after 12 characters were typed (Request failed: nothing arrived "
                               "for 30 s). The clipboard holds the text that arrived.");
}

TEST_F(RunControllerTest, LongErrorsAreCutOnScreenAndKeptWholeInTheLog) {
    testing::ScopedLogCapture capture;
    const std::string long_error = "Claude API error: " + std::string(3000, 'x') + "\u00E9";
    enter_generating();
    s.result_tx.send(broken(7, long_error));
    pump_run_messages(s);
    ASSERT_TRUE(s.error_message);
    EXPECT_EQ(decode_utf8(*s.error_message).size(), SHOWN_ERROR_LENGTH);
    EXPECT_EQ(*s.error_message, long_error.substr(0, SHOWN_ERROR_LENGTH - 3) + "...");
    EXPECT_EQ(capture.records(), std::vector<std::string>{"error " + long_error});

    // Cut by characters, never inside one; a text of exactly the length stays whole.
    EXPECT_EQ(shorten_for_screen(std::string(1997, 'a') + "\u00E9\u00E9\u00E9\u00E9"),
              std::string(1997, 'a') + "...");
    const std::string exact = std::string(1999, 'a') + "\U0001F600";
    EXPECT_EQ(shorten_for_screen(exact), exact);
}

// Reports move only the run they belong to.
TEST_F(RunControllerTest, TypingReportsOfTheCurrentRun) {
    struct Case {
        const char* name;
        TypingReport report;
        RunState::Kind kind;
        TypingWait wait;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"waiting for a target", TypingReport::waiting(7, TypingWait::ForTarget), RunState::Typing,
         TypingWait::ForTarget, std::nullopt},
        {"paused", TypingReport::waiting(7, TypingWait::FocusLost), RunState::Typing, TypingWait::FocusLost,
         std::nullopt},
        {"target closed", TypingReport::failed(7, TARGET_CLOSED_MESSAGE), RunState::Idle, TypingWait::NoWait,
         TARGET_CLOSED_MESSAGE},
        {"a report of an earlier run", TypingReport::failed(6, "old"), RunState::Typing, TypingWait::NoWait,
         std::nullopt},
        {"a wait of an earlier run", TypingReport::waiting(6, TypingWait::ModifierHeld), RunState::Typing,
         TypingWait::NoWait, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter_typing();
        s.error_message.reset();
        s.report_tx.send(c.report);
        pump_run_messages(s);
        EXPECT_EQ(s.run_state.kind, c.kind);
        EXPECT_EQ(s.run_state.wait, c.wait);
        EXPECT_EQ(s.error_message, c.error);
    }
}

TEST_F(RunControllerTest, RunTextIsShownAndPutOnTheClipboard) {
    const std::string text = "Grüße, Жук ✓ 🙂\n\tend";
    enter_typing("");
    s.text_tx.send(text);
    pump_run_messages(s);
    EXPECT_EQ(s.typed_text, text);
    EXPECT_EQ(clipboard, text);
}

TEST_F(RunControllerTest, AClipboardThatCannotBeWrittenIsLogged) {
    testing::ScopedLogCapture capture;
    s.set_clipboard = [](const std::string&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("the clipboard is locked by another program"));
    };
    enter_typing("");
    s.text_tx.send("text");
    pump_run_messages(s);
    EXPECT_EQ(s.typed_text, "text") << "the run goes on";
    EXPECT_EQ(capture.records(), std::vector<std::string>{
                                     "error Failed to set clipboard contents: the clipboard is locked by another program"});
}

#ifndef _WIN32
TEST_F(RunControllerTest, AKeyboardThatCannotBeOpenedRechecksThePermission) {
    const std::optional<std::string> display =
        std::getenv("DISPLAY") != nullptr ? std::optional<std::string>(std::getenv("DISPLAY")) : std::nullopt;
    ::unsetenv("DISPLAY");
    enter_typing();
    s.permission_granted = true;
    s.report_tx.send(TypingReport::keyboard_unavailable(7));
    pump_run_messages(s);
    EXPECT_FALSE(s.permission_granted);
    if (display) ::setenv("DISPLAY", display->c_str(), 1);
}
#endif

// A stop key the test presses.
class FakeStopKey final : public StopKey {
public:
    bool available = true;
    bool held = false;
    bool press = false;
    bool take() override { return held = available; }
    void release() override { held = false; }
    bool pressed() override { return std::exchange(press, false); }
};

TEST_F(RunControllerTest, TheStopKeyIsTakenOnlyDuringARunAndStopsIt) {
    FakeStopKey key;
    watch_stop_key(s, key);
    EXPECT_FALSE(key.held);
    EXPECT_EQ(s.stop_key, StopKeyStatus::Off);

    start_countdown(s);
    watch_stop_key(s, key);
    EXPECT_TRUE(key.held) << "already during the countdown";
    EXPECT_EQ(s.stop_key, StopKeyStatus::Armed);
    key.press = true;
    watch_stop_key(s, key);
    EXPECT_FALSE(s.countdown_started);
    EXPECT_FALSE(key.held) << "given back once the run is over";

    enter_typing();
    key.available = false;
    watch_stop_key(s, key);
    EXPECT_EQ(s.stop_key, StopKeyStatus::Unavailable) << "another program holds it";
    EXPECT_TRUE(s.run_state.is(RunState::Typing)) << "the run goes on";
    stop_run(s);
    watch_stop_key(s, key);
    EXPECT_EQ(s.stop_key, StopKeyStatus::Off);
}

TEST_F(RunControllerTest, TitleAndAttentionFollowTheRun) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> set;
        const char* title;
        Attention attention;
    };
    const Case cases[] = {
        {"idle", [](AppState&) {}, "Penwright", Attention::None},
        {"countdown", [](AppState& a) { a.countdown_started = MonotonicTime{}; }, "Penwright - starting...",
         Attention::None},
        {"generating", [](AppState& a) { a.run_state = RunState::generating(); }, "Penwright - writing...",
         Attention::None},
        {"typing", [](AppState& a) { a.run_state = RunState::typing(0.456f); }, "Penwright - typing 45%",
         Attention::None},
        {"waiting for a target", [](AppState& a) { a.run_state = RunState::typing(0.0f, TypingWait::ForTarget); },
         "Penwright - waiting for a window", Attention::WaitingForTarget},
        {"focus lost", [](AppState& a) { a.run_state = RunState::typing(0.2f, TypingWait::FocusLost); },
         "Penwright - paused", Attention::Paused},
        {"modifier held", [](AppState& a) { a.run_state = RunState::typing(0.2f, TypingWait::ModifierHeld); },
         "Penwright - paused", Attention::Paused},
        {"error", [](AppState& a) { a.error_message = "Request failed: refused"; }, "Penwright", Attention::Error},
    };
    for (const Case& c : cases) {
        AppState a;
        c.set(a);
        EXPECT_EQ(window_title(a), c.title) << c.name;
        EXPECT_EQ(attention_wanted(a), c.attention) << c.name;
    }
}

TEST_F(RunControllerTest, ACountdownKeepsFramesComing) {
    EXPECT_FALSE(pump_run_messages(s));
    start_countdown(s);
    EXPECT_TRUE(pump_run_messages(s));
}

}  // namespace
}  // namespace penwright
