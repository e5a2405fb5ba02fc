// The run controller's transitions, driven through its channels as the workers
// would drive them; where a test lets the typing worker run, it types into a
// recording keyboard.
#include "app/run/run_controller.hpp"

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/run/run_status.hpp"
#include "common/utf8.hpp"
#include "log_capture.hpp"
#include "recording_keyboard.hpp"
#include "run_workers.hpp"
#include "standin_api_server/loopback_server.hpp"
#include "standin_api_server/messages_replies.hpp"
#include "test_environment.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;

class RunControllerTest : public ::testing::Test, protected testing::RunWorkers {
public:
    void SetUp() override {
        s.service.api_key = "test-key";
        // Nothing listens there: a generation started by a test fails at once.
        s.service.settings.base_url = "http://127.0.0.1:9";
        record(s);
    }

    // Ends whatever typing worker a test started (one may wait on its run's feed)
    // and waits for it, so that none outlives the test.
    void TearDown() override { EXPECT_TRUE(drain(s)) << "a typing worker is still running"; }

    // Run 7 in `phase`, with `answer` received, as its workers would have brought
    // it there. A run of the test before it is stopped first.
    penwright::Run& enter(RunPhase phase, const std::string& answer = {}) {
        if (s.runs.current) s.runs.current->stop->store(true);
        s.runs.current.emplace();
        s.runs.current->number = 7;
        s.runs.current->phase = phase;
        s.runs.current->answer = answer;
        s.runs.current->received_characters = decode_utf8(answer).size();
        return *s.runs.current;
    }

    // What the generation worker does with a piece of the answer: into the feed
    // for the typing worker, and to the GUI.
    void arrive(const std::string& text) {
        s.runs.current->feed->append(text);
        s.runs.result_tx.send(piece(s.runs.current->number, text));
    }
    void answer_ends(const GenerationEnd& end) {
        s.runs.current->feed->end(end.how == GenerationEnd::How::Broken ? end.error : std::string{});
        s.runs.result_tx.send(ended(s.runs.current->number, end));
    }

    // Frames, as the window draws them, until `done` or 10 s.
    bool pump_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            pump_run_messages(s);
            if (done()) return true;
            std::this_thread::sleep_for(16ms);
        }
        return false;
    }

    RunPhase phase() const { return s.runs.current ? s.runs.current->phase : RunPhase::Countdown; }

    static RunResult piece(std::uint64_t run, std::string text) { return {run, std::move(text), std::nullopt}; }
    static RunResult ended(std::uint64_t run, GenerationEnd end) { return {run, {}, std::move(end)}; }
    static RunResult broken(std::uint64_t run, std::string error) {
        return ended(run, GenerationEnd::broken(std::move(error)));
    }
    static GenerationEnd complete() { return {GenerationEnd::How::Complete, {}}; }

    AppState s;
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
        {0ns, 3.0f, 0.0f, false},          {570ms, 2.43f, 0.19f, false}, {1500ms, 1.5f, 0.5f, false},
        {2999ms, 0.001f, 0.99967f, false}, {3s, 0.0f, 1.0f, true},       {10s, 0.0f, 1.0f, true},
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
    enter(RunPhase::Writing);
    EXPECT_FALSE(evaluate_countdown(s).has_value()) << "over once the answer is asked for";
}

TEST_F(RunControllerTest, StopEndsTheRunInEveryPhaseAndClearsTheMessage) {
    for (const RunPhase p : {RunPhase::Countdown, RunPhase::Writing, RunPhase::WaitingForWindow, RunPhase::Typing,
                             RunPhase::PausedFocusLost, RunPhase::PausedModifierHeld}) {
        SCOPED_TRACE(static_cast<int>(p));
        const StopFlag token = enter(p).stop;
        s.error.text = "old";
        EXPECT_TRUE(run_in_progress(s));
        stop_run(s, MonotonicTime{} + 2s);
        EXPECT_FALSE(run_in_progress(s));
        EXPECT_EQ(phase(), RunPhase::Stopped);
        EXPECT_TRUE(token->load()) << "its workers see it";
        EXPECT_FALSE(evaluate_countdown(s));
        EXPECT_FALSE(s.error.text);
        EXPECT_EQ(window_title(s), "Penwright");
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
        enter(RunPhase::Writing);
        stop_run(s, stopped);
        start_countdown(s, stopped + c.after);
        EXPECT_EQ(phase() == RunPhase::Countdown, c.starts) << c.after.count() << " ms after STOP";
    }
}

TEST_F(RunControllerTest, NoKeyNoRun) {
    s.service.api_key.clear();
    start_countdown(s);
    EXPECT_FALSE(s.runs.current);
    EXPECT_EQ(s.error.text, NO_API_KEY_MESSAGE);
    EXPECT_NE(std::string(NO_API_KEY_MESSAGE).find("Settings"), std::string::npos);
    EXPECT_FALSE(run_in_progress(s));
}

// Start while a run is in progress (Ctrl+Enter in a frame that still showed
// Start) leaves that run alone: replacing it would leave its workers unstopped.
TEST_F(RunControllerTest, StartDuringARunKeepsThatRun) {
    const StopFlag token = enter(RunPhase::Typing, "Hello").stop;
    start_countdown(s, MonotonicTime{} + 1h);
    EXPECT_EQ(phase(), RunPhase::Typing);
    EXPECT_EQ(s.runs.current->number, 7u);
    EXPECT_EQ(s.runs.current->stop, token);
    EXPECT_EQ(s.runs.current->answer, "Hello");
}

// A later run never lowers the token of an earlier one, so a worker of a stopped
// run stays stopped whatever it is doing when the next run starts.
TEST_F(RunControllerTest, EveryRunHasItsOwnStopToken) {
    const MonotonicTime t0{};
    start_countdown(s, t0);
    start_generation(s);
    const StopFlag first = s.runs.current->stop;
    stop_run(s, t0 + 1s);
    start_countdown(s, t0 + 2s);
    start_generation(s);
    EXPECT_NE(s.runs.current->stop, first);
    EXPECT_TRUE(first->load()) << "the stopped run stays stopped";
    EXPECT_FALSE(s.runs.current->stop->load());
    stop_run(s, t0 + 3s);

    // Both requests fail at once (nothing listens); their workers are done once
    // their results are in, so none is left running when the test ends.
    int results = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (results < 2 && std::chrono::steady_clock::now() < end) {
        if (s.runs.result_rx.try_recv())
            ++results;
        else
            std::this_thread::sleep_for(10ms);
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
        enter(RunPhase::Writing);
        stop_run(s, MonotonicTime{} + 1s);
        start_countdown(s, MonotonicTime{} + 5s);
        ASSERT_EQ(s.runs.current->number, 8u);
        s.runs.result_tx.send(c.result);
        EXPECT_TRUE(pump_run_messages(s));
        EXPECT_EQ(phase(), RunPhase::Countdown) << "no typing started; the new countdown goes on";
        EXPECT_FALSE(s.error.text);
        EXPECT_TRUE(s.runs.current->answer.empty());
    }
}

TEST_F(RunControllerTest, ResultOfAnEarlierRunIsDiscarded) {
    enter(RunPhase::Writing);
    s.runs.result_tx.send(broken(6, "late"));
    s.runs.result_tx.send(piece(6, "late text"));
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_EQ(phase(), RunPhase::Writing);
    EXPECT_FALSE(s.error.text);
    EXPECT_TRUE(s.runs.current->answer.empty());
}

TEST_F(RunControllerTest, AnErrorWhileWritingEndsTheRunInRed) {
    enter(RunPhase::Writing);
    s.runs.result_tx.send(broken(7, "Request failed: refused"));
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_EQ(phase(), RunPhase::Failed);
    EXPECT_EQ(s.error.text, "Request failed: refused");
    EXPECT_EQ(attention_wanted(s), Attention::Error);
    EXPECT_FALSE(run_notice(s));
    EXPECT_TRUE(clipboard.empty()) << "nothing arrived";
}

TEST_F(RunControllerTest, EmptyAnswerEndsTheRunWithAMessage) {
    enter(RunPhase::Writing);
    s.runs.result_tx.send(ended(7, complete()));
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_EQ(phase(), RunPhase::Failed);
    EXPECT_EQ(s.error.text, "The answer had nothing to type.");
}

TEST_F(RunControllerTest, ProgressIsTypedAgainstReceivedAndTheFinishEndsTheRun) {
    s.runs.report_tx.send(TypingReport::progressed(0, 1));  // arrives with no run: dropped
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_FALSE(s.runs.current);

    enter(RunPhase::Typing, "Grüße 🙂");
    s.error.text = "shown until the run ends";
    s.runs.report_tx.send(TypingReport::progressed(7, 2));
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_EQ(phase(), RunPhase::Typing);
    EXPECT_FLOAT_EQ(typing_progress(*s.runs.current), 2.0f / 7.0f);
    s.runs.result_tx.send(piece(7, "1234567"));
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_FLOAT_EQ(typing_progress(*s.runs.current), 2.0f / 14.0f) << "against all received so far";
    EXPECT_EQ(s.runs.current->answer, "Grüße 🙂1234567");
    EXPECT_FALSE(run_notice(s));
    s.runs.report_tx.send(TypingReport::finished(7, 14));
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_EQ(phase(), RunPhase::Done);
    EXPECT_FALSE(s.error.text);
    ASSERT_TRUE(run_notice(s));
    EXPECT_EQ(run_notice(s)->text, "Typed 14 characters. The whole text is on the clipboard.");
    EXPECT_FALSE(run_notice(s)->caution);
    start_countdown(s);
    EXPECT_FALSE(run_notice(s)) << "a new run clears it";
}

// The window takes the run's messages a few times a second, not one report a
// frame: one pump applies all that wait, in order.
TEST_F(RunControllerTest, OnePumpTakesEveryReportWaiting) {
    enter(RunPhase::Typing, "Hello");
    s.runs.report_tx.send(TypingReport::progressed(7, 1));
    s.runs.report_tx.send(TypingReport::waiting(7, TypingWait::FocusLost));
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_EQ(phase(), RunPhase::PausedFocusLost);
    EXPECT_FLOAT_EQ(typing_progress(*s.runs.current), 1.0f / 5.0f);

    s.runs.report_tx.send(TypingReport::waiting(7, TypingWait::NoWait));
    for (std::size_t typed = 2; typed <= 5; ++typed) s.runs.report_tx.send(TypingReport::progressed(7, typed));
    s.runs.report_tx.send(TypingReport::finished(7, 5));
    EXPECT_FALSE(pump_run_messages(s)) << "the run has ended";
    ASSERT_TRUE(run_notice(s));
    EXPECT_EQ(run_notice(s)->text, typing_finished_message(5));
}

// The answer streams in: its first piece starts the typing worker, which types
// from the run's feed as the answer arrives; every piece shows, the clipboard
// gets the whole answer when it has ended, and the worker's finish ends the run.
TEST_F(RunControllerTest, TypingFollowsTheStreamAndTheClipboardGetsTheWholeAnswer) {
    s.profile.typing_speed_wpm = 1000;
    enter(RunPhase::Writing);
    arrive("Dear Sam,");
    arrive("\nsee you");
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_TRUE(typing_under_way(phase())) << "typing began with the first piece";
    EXPECT_EQ(s.runs.current->answer, "Dear Sam,\nsee you");
    EXPECT_EQ(s.runs.current->received_characters, 17u);
    EXPECT_TRUE(clipboard.empty()) << "not before the answer is complete";

    arrive(" soon.");
    answer_ends(complete());
    pump_run_messages(s);
    EXPECT_EQ(clipboard, "Dear Sam,\nsee you soon.");
    EXPECT_TRUE(typing_under_way(phase())) << "until the typing worker has finished";
    EXPECT_FALSE(s.error.text);

    ASSERT_TRUE(pump_until([&] { return !run_in_progress(s); })) << "the worker never finished";
    EXPECT_EQ(phase(), RunPhase::Done);
    EXPECT_EQ(s.runs.current->typed_characters, 23u);
    EXPECT_EQ(run_notice(s)->text, "Typed 23 characters. The whole text is on the clipboard.");
    std::string typed;
    for (const std::string& key : journal->entries()) {
        if (key.starts_with("text ")) typed += key.substr(5);
        if (key == "press Return") typed += "\n";
        if (key == "press Space") typed += " ";
    }
    EXPECT_EQ(typed, "Dear Sam,\nsee you soon.");
}

TEST_F(RunControllerTest, AnAnswerCutAtItsLengthLimitSaysSoPlainly) {
    enter(RunPhase::Writing);
    s.runs.result_tx.send(piece(7, "Dear Sam, the cake is"));
    s.runs.result_tx.send(ended(7, {GenerationEnd::How::LengthLimit, {}}));
    pump_run_messages(s);
    s.runs.report_tx.send(TypingReport::finished(7, 21));
    pump_run_messages(s);
    EXPECT_EQ(phase(), RunPhase::LengthLimit);
    ASSERT_TRUE(run_notice(s));
    EXPECT_EQ(run_notice(s)->text, "The answer reached its length limit and may stop mid-sentence.");
    EXPECT_TRUE(run_notice(s)->caution) << "shown plain, not as success and not in red";
    EXPECT_FALSE(s.error.text);
    EXPECT_EQ(clipboard, "Dear Sam, the cake is");
}

// A break after typing began: the clipboard holds what arrived, and the typing
// worker's report of how far it got ends the run in red.
TEST_F(RunControllerTest, ABreakAfterTypingBeganEndsWithWhatWasTyped) {
    enter(RunPhase::Writing);
    s.runs.result_tx.send(piece(7, "Dear Sam,\nThe ca"));
    s.runs.result_tx.send(broken(7, "Request failed: nothing arrived for 30 s"));
    pump_run_messages(s);
    EXPECT_EQ(clipboard, "Dear Sam,\nThe ca");
    EXPECT_EQ(phase(), RunPhase::Typing);
    EXPECT_FALSE(s.error.text) << "the typing worker tells how far it got";
    s.runs.report_tx.send(TypingReport::failed(7, broke_off_message(12, "Request failed: nothing arrived for 30 s")));
    pump_run_messages(s);
    EXPECT_EQ(phase(), RunPhase::Failed);
    EXPECT_EQ(s.error.text,
              "The answer broke off after 12 characters were typed (Request failed: nothing arrived "
              "for 30 s). The clipboard holds the text that arrived.");
}

TEST_F(RunControllerTest, LongErrorsAreCutOnScreenAndKeptWholeInTheLog) {
    testing::ScopedLogCapture capture;
    const std::string long_error = "Claude API error: " + std::string(3000, 'x') + "\u00E9";
    enter(RunPhase::Writing);
    s.runs.result_tx.send(broken(7, long_error));
    pump_run_messages(s);
    ASSERT_TRUE(s.error.text);
    EXPECT_EQ(decode_utf8(*s.error.text).size(), SHOWN_ERROR_LENGTH);
    EXPECT_EQ(*s.error.text, long_error.substr(0, SHOWN_ERROR_LENGTH - 3) + "...");
    EXPECT_EQ(capture.records(), std::vector<std::string>{"error " + long_error});

    // Cut by characters, never inside one; a text of exactly the length stays whole.
    EXPECT_EQ(shorten_for_screen(std::string(1997, 'a') + "\u00E9\u00E9\u00E9\u00E9"), std::string(1997, 'a') + "...");
    const std::string exact = std::string(1999, 'a') + "\U0001F600";
    EXPECT_EQ(shorten_for_screen(exact), exact);
}

// Reports move only the run they belong to, and only while it types.
TEST_F(RunControllerTest, TypingReportsOfTheCurrentRun) {
    struct Case {
        const char* name;
        RunPhase from;
        TypingReport report;
        RunPhase to;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"waiting for a window", RunPhase::Typing, TypingReport::waiting(7, TypingWait::ForTarget),
         RunPhase::WaitingForWindow, std::nullopt},
        {"focus lost", RunPhase::Typing, TypingReport::waiting(7, TypingWait::FocusLost), RunPhase::PausedFocusLost,
         std::nullopt},
        {"modifier held", RunPhase::Typing, TypingReport::waiting(7, TypingWait::ModifierHeld),
         RunPhase::PausedModifierHeld, std::nullopt},
        {"going on after a pause", RunPhase::PausedFocusLost, TypingReport::waiting(7, TypingWait::NoWait),
         RunPhase::Typing, std::nullopt},
        {"the window found", RunPhase::WaitingForWindow, TypingReport::waiting(7, TypingWait::NoWait), RunPhase::Typing,
         std::nullopt},
        {"target closed", RunPhase::PausedFocusLost, TypingReport::failed(7, TARGET_CLOSED_MESSAGE), RunPhase::Failed,
         TARGET_CLOSED_MESSAGE},
        {"a report of an earlier run", RunPhase::Typing, TypingReport::failed(6, "old"), RunPhase::Typing,
         std::nullopt},
        {"a wait of an earlier run", RunPhase::Typing, TypingReport::waiting(6, TypingWait::ModifierHeld),
         RunPhase::Typing, std::nullopt},
        {"a report while writing", RunPhase::Writing, TypingReport::finished(7, 3), RunPhase::Writing, std::nullopt},
        {"a report after STOP", RunPhase::Stopped, TypingReport::failed(7, "late"), RunPhase::Stopped, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter(c.from, "Hello");
        s.error.text.reset();
        s.runs.report_tx.send(c.report);
        pump_run_messages(s);
        EXPECT_EQ(phase(), c.to);
        EXPECT_EQ(s.error.text, c.error);
    }
}

// A worker typing keys of the user's layout names what the layout lacks and
// waits: the run asks the user, and the answer reaches the waiting worker.
TEST_F(RunControllerTest, KeysThatLackCharactersAskTheUserAndTellTheWorker) {
    const std::string words = "Typing as keyboard keys: the window is a remote desktop (xfreerdp).";
    for (const bool type_rest : {true, false}) {
        SCOPED_TRACE(type_rest ? "type the rest" : "cancel");
        penwright::Run& run = enter(RunPhase::Typing, "5 € for 中");
        s.runs.report_tx.send(TypingReport::method_chosen(7, words));
        s.runs.report_tx.send(TypingReport::missing(7, "€中"));
        pump_run_messages(s);
        EXPECT_EQ(phase(), RunPhase::ConfirmingMissing);
        EXPECT_EQ(run.method_words, words);
        EXPECT_EQ(run.untypeable, U"€中");
        EXPECT_TRUE(run.keys_lack_characters);
        if (type_rest) {
            type_the_rest(s);
            EXPECT_EQ(phase(), RunPhase::Typing);
            EXPECT_TRUE(run.type_the_rest->load());
        } else {
            stop_run(s);
            EXPECT_EQ(phase(), RunPhase::Stopped);
            EXPECT_TRUE(run.stop->load());
            EXPECT_FALSE(run.type_the_rest->load());
        }
    }
}

TEST_F(RunControllerTest, AClipboardThatCannotBeWrittenIsLogged) {
    testing::ScopedLogCapture capture;
    s.desktop.set_clipboard = [](const std::string&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("the clipboard is locked by another program"));
    };
    enter(RunPhase::Typing, "text");
    s.runs.result_tx.send(ended(7, complete()));
    pump_run_messages(s);
    EXPECT_EQ(phase(), RunPhase::Typing) << "the run goes on";
    EXPECT_EQ(
        capture.records(),
        std::vector<std::string>{"error Failed to set clipboard contents: the clipboard is locked by another program"});
}

#ifndef _WIN32
TEST_F(RunControllerTest, AKeyboardThatCannotBeOpenedRechecksTyping) {
    const testing::ScopedEnv no_display{"DISPLAY", std::nullopt};
    enter(RunPhase::Typing);
    s.desktop.typing_route.system_keys = {};
    s.runs.report_tx.send(TypingReport::keyboard_unavailable(7));
    pump_run_messages(s);
    EXPECT_FALSE(s.desktop.typing_route.system_keys);
    EXPECT_EQ(phase(), RunPhase::Typing) << "the run goes on";
}
#endif

// A run is made whole at Start: nothing of the run before it (its text, its
// counts, how its answer ended, its token, its STOP) reaches it, and a late
// message of the old run is not taken for the new one's.
TEST_F(RunControllerTest, ANewRunStartsWithNothingOfTheLastOne) {
    s.profile.typing_speed_wpm = 1000;
    const MonotonicTime t0 = std::chrono::steady_clock::now();
    start_countdown(s, t0);
    s.runs.current->phase = RunPhase::Writing;  // as start_generation leaves it; the test sends the answer
    arrive("Cut off he");
    answer_ends({GenerationEnd::How::LengthLimit, {}});
    ASSERT_TRUE(pump_until([&] { return !run_in_progress(s); }));
    ASSERT_EQ(phase(), RunPhase::LengthLimit);
    const StopFlag first_token = s.runs.current->stop;
    const std::shared_ptr<TextFeed> first_feed = s.runs.current->feed;

    start_countdown(s, t0 + 10s);
    const penwright::Run& next = *s.runs.current;
    EXPECT_EQ(next.number, 2u);
    EXPECT_EQ(next.phase, RunPhase::Countdown);
    EXPECT_EQ(next.started, t0 + 10s);
    EXPECT_TRUE(next.answer.empty());
    EXPECT_EQ(next.received_characters, 0u);
    EXPECT_EQ(next.typed_characters, 0u);
    EXPECT_FALSE(next.length_limited);
    EXPECT_FALSE(next.stopped_at);
    EXPECT_NE(next.stop, first_token);
    EXPECT_FALSE(next.stop->load());
    EXPECT_NE(next.feed, first_feed);
    EXPECT_EQ(next.feed->read(0).received, 0u);
    EXPECT_FALSE(run_notice(s)) << "the last run's notice went with it";

    // The second run ends complete: its notice is its own, not the first one's caution.
    s.runs.current->phase = RunPhase::Writing;
    s.runs.report_tx.send(TypingReport::finished(1, 10));  // late, of the first run
    arrive("Whole.");
    answer_ends(complete());
    ASSERT_TRUE(pump_until([&] { return !run_in_progress(s); }));
    EXPECT_EQ(phase(), RunPhase::Done);
    ASSERT_TRUE(run_notice(s));
    EXPECT_EQ(run_notice(s)->text, "Typed 6 characters. The whole text is on the clipboard.");
    EXPECT_FALSE(run_notice(s)->caution);
    EXPECT_EQ(clipboard, "Whole.");
}

// A stop key the test presses.
class FakeStopKey final : public StopKey {
public:
    bool available = true;
    bool held = false;
    bool press = false;
    bool take() override { return held = available; }
    void release() override { held = false; }
    bool pressed() override { return std::exchange(press, false); }
    std::string hint() const override { return "Press F9 to stop."; }
};

TEST_F(RunControllerTest, TheStopKeyIsTakenOnlyDuringARunAndStopsIt) {
    FakeStopKey key;
    watch_stop_key(s, key);
    EXPECT_FALSE(key.held);
    EXPECT_EQ(s.runs.stop_key, StopKeyStatus::Off);

    start_countdown(s);
    watch_stop_key(s, key);
    EXPECT_TRUE(key.held) << "already during the countdown";
    EXPECT_EQ(s.runs.stop_key, StopKeyStatus::Armed);
    EXPECT_EQ(s.runs.stop_key_hint, "Press F9 to stop.") << "the key's own words";
    key.press = true;
    watch_stop_key(s, key);
    EXPECT_EQ(phase(), RunPhase::Stopped);
    EXPECT_EQ(s.runs.stop_key_hint, "");
    EXPECT_TRUE(s.runs.current->stop->load());
    EXPECT_FALSE(key.held) << "given back once the run is over";

    enter(RunPhase::Typing);
    key.available = false;
    watch_stop_key(s, key);
    EXPECT_EQ(s.runs.stop_key, StopKeyStatus::Unavailable) << "another program holds it";
    EXPECT_EQ(s.runs.stop_key_hint, "") << "no key to name";
    EXPECT_EQ(phase(), RunPhase::Typing) << "the run goes on";
    stop_run(s);
    watch_stop_key(s, key);
    EXPECT_EQ(s.runs.stop_key, StopKeyStatus::Off);
}

TEST_F(RunControllerTest, TitleAndAttentionFollowTheRun) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> set;
        const char* title;
        Attention attention;
    };
    const auto in = [](RunPhase p, std::size_t typed = 0, std::size_t received = 0) {
        return [=](AppState& a) {
            a.runs.current.emplace();
            a.runs.current->phase = p;
            a.runs.current->typed_characters = typed;
            a.runs.current->received_characters = received;
        };
    };
    const Case cases[] = {
        {"no run yet", [](AppState&) {}, "Penwright", Attention::None},
        {"countdown", in(RunPhase::Countdown), "Penwright - starting...", Attention::None},
        {"writing", in(RunPhase::Writing), "Penwright - writing...", Attention::None},
        {"typing", in(RunPhase::Typing, 456, 1000), "Penwright - typing 45%", Attention::None},
        {"typing ahead of the screen", in(RunPhase::Typing, 12, 10), "Penwright - typing 100%", Attention::None},
        {"waiting for a window", in(RunPhase::WaitingForWindow), "Penwright - waiting for a window",
         Attention::WaitingForTarget},
        {"focus lost", in(RunPhase::PausedFocusLost, 2, 10), "Penwright - paused", Attention::Paused},
        {"modifier held", in(RunPhase::PausedModifierHeld, 2, 10), "Penwright - paused", Attention::Paused},
        {"done", in(RunPhase::Done, 10, 10), "Penwright", Attention::None},
        {"cut at the length limit", in(RunPhase::LengthLimit, 10, 10), "Penwright", Attention::None},
        {"stopped", in(RunPhase::Stopped), "Penwright", Attention::None},
        {"text in review", in(RunPhase::Review), "Penwright - text ready", Attention::None},
        {"text copied", in(RunPhase::Copied), "Penwright", Attention::None},
        {"failed",
         [](AppState& a) {
             a.runs.current.emplace();
             a.runs.current->phase = RunPhase::Failed;
             a.error.text = "Request failed: refused";
         },
         "Penwright", Attention::Error},
    };
    for (const Case& c : cases) {
        AppState a;
        c.set(a);
        EXPECT_EQ(window_title(a), c.title) << c.name;
        EXPECT_EQ(attention_wanted(a), c.attention) << c.name;
    }
}

// The text shown before typing: Start asks for it at once; it streams to the
// screen without being typed or copied, and waits in review once it has ended.
class ReviewFirstTest : public RunControllerTest {
public:
    void SetUp() override {
        RunControllerTest::SetUp();
        s.service.settings.review_first = true;
    }

    // Run 7, writing a text shown before typing, as start_countdown leaves it.
    penwright::Run& writing() {
        penwright::Run& run = enter(RunPhase::Writing);
        run.choices.review_first = true;
        run.instructions = s.instructions;  // as Start takes them
        return run;
    }
    // Run 7 with `text` in review.
    penwright::Run& in_review(const std::string& text) {
        writing();
        arrive(text);
        answer_ends(complete());
        pump_run_messages(s);
        EXPECT_EQ(phase(), RunPhase::Review);
        return *s.runs.current;
    }

    std::string typed() const {
        std::string out;
        for (const std::string& key : journal->entries()) {
            if (key.starts_with("text ")) out += key.substr(5);
            if (key == "press Return") out += "\n";
            if (key == "press Space") out += " ";
        }
        return out;
    }
};

TEST_F(ReviewFirstTest, StartAsksForTheTextAtOnce) {
    start_countdown(s, MonotonicTime{} + 1s);
    EXPECT_EQ(phase(), RunPhase::Writing) << "no countdown: the user is watching";
    EXPECT_FALSE(evaluate_countdown(s));
    EXPECT_TRUE(s.runs.current->choices.review_first);
    EXPECT_TRUE(run_in_progress(s)) << "STOP and the stop key end the request";
    // Nothing listens on the port: the request fails and says so, as any run's.
    ASSERT_TRUE(pump_until([&] { return !run_in_progress(s); }));
    EXPECT_EQ(phase(), RunPhase::Failed);
    ASSERT_TRUE(s.error.text);
    EXPECT_TRUE(s.error.text->starts_with("Request failed")) << *s.error.text;
}

TEST_F(ReviewFirstTest, TheTextStreamsInAndWaitsUntypedAndUncopied) {
    writing();
    arrive("Dear Sam,");
    arrive("\nsee you");
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_EQ(phase(), RunPhase::Writing) << "no typing while the text is written";
    EXPECT_EQ(s.runs.current->answer, "Dear Sam,\nsee you");
    arrive(" soon.");
    answer_ends(complete());
    EXPECT_FALSE(pump_run_messages(s)) << "no frames are needed while the text waits";
    EXPECT_EQ(phase(), RunPhase::Review);
    EXPECT_TRUE(text_in_review(s));
    EXPECT_TRUE(run_unfinished(s));
    EXPECT_FALSE(run_in_progress(s));
    EXPECT_EQ(s.runs.current->answer, "Dear Sam,\nsee you soon.");
    EXPECT_TRUE(clipboard.empty());
    EXPECT_FALSE(run_notice(s));
    EXPECT_EQ(window_title(s), "Penwright - text ready");
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(journal->entries().empty()) << "nothing typed";

    // Start (Ctrl+Enter in the instructions) leaves the text alone.
    start_countdown(s, MonotonicTime{} + 1h);
    EXPECT_EQ(phase(), RunPhase::Review);
    EXPECT_EQ(s.runs.current->number, 7u);
}

// How the answer ends decides what the user is shown; nothing is copied or typed
// in any case.
TEST_F(ReviewFirstTest, HowTheAnswerEnds) {
    struct Case {
        const char* name;
        std::string text;
        GenerationEnd end;
        RunPhase to;
        std::optional<std::string> error;
        bool caution;
    };
    const Case cases[] = {
        {"complete", "Hello.", complete(), RunPhase::Review, std::nullopt, false},
        {"cut at its length limit",
         "Hello, the",
         {GenerationEnd::How::LengthLimit, {}},
         RunPhase::Review,
         std::nullopt,
         true},
        {"broken after some text", "Hello, the", GenerationEnd::broken("Request failed: reset"), RunPhase::Review,
         "Request failed: reset", false},
        {"broken before any text", "", GenerationEnd::broken("Request failed: refused"), RunPhase::Failed,
         "Request failed: refused", false},
        {"complete but empty", "", complete(), RunPhase::Failed, "The answer had nothing to type.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writing();
        s.error.text.reset();
        if (!c.text.empty()) arrive(c.text);
        answer_ends(c.end);
        pump_run_messages(s);
        EXPECT_EQ(phase(), c.to);
        EXPECT_EQ(s.error.text, c.error);
        EXPECT_EQ(s.runs.current->answer, c.text) << "what arrived is kept";
        const std::optional<RunNotice> notice = run_notice(s);
        EXPECT_EQ(notice.has_value(), c.caution);
        if (notice) {
            EXPECT_EQ(notice->text, LENGTH_LIMIT_MESSAGE);
        }
        EXPECT_TRUE(clipboard.empty());
    }
}

// "Type it": the text as the user left it goes on the clipboard, counts down and
// is typed from a feed of its own; the run ends as any typed run.
TEST_F(ReviewFirstTest, TypeItTypesTheEditedTextAfterTheCountdown) {
    s.profile.typing_speed_wpm = 1000;
    penwright::Run& run = in_review("Dear Sam, see you soon.");
    run.length_limited = true;
    s.error.text = "Request failed: reset";
    run.answer = "Dear Sam,\nsee you at 5. Ł";  // as the user edited it

    const MonotonicTime t0 = MonotonicTime{} + 1h;
    type_reviewed_text(s, t0);
    EXPECT_EQ(phase(), RunPhase::Countdown);
    EXPECT_EQ(clipboard, "Dear Sam,\nsee you at 5. Ł");
    EXPECT_FALSE(s.error.text);
    EXPECT_TRUE(run_in_progress(s));
    EXPECT_EQ(window_title(s), "Penwright - starting...");
    ASSERT_TRUE(evaluate_countdown(s, t0 + 1s));
    EXPECT_NEAR(evaluate_countdown(s, t0 + 1s)->remaining, 2.0f, 1e-4);
    EXPECT_EQ(s.runs.current->number, 7u) << "the same run goes on";

    end_countdown(s);
    EXPECT_TRUE(typing_under_way(phase()));
    ASSERT_TRUE(pump_until([&] { return !run_in_progress(s); })) << "the worker never finished";
    EXPECT_EQ(phase(), RunPhase::Done) << "the user has read where the text ends";
    EXPECT_EQ(typed(), "Dear Sam,\nsee you at 5. Ł");
    ASSERT_TRUE(run_notice(s));
    EXPECT_EQ(run_notice(s)->text, typing_finished_message(25));
}

TEST_F(ReviewFirstTest, AnEmptiedTextIsNeitherTypedNorCopied) {
    in_review("Hello.").answer.clear();
    type_reviewed_text(s);
    EXPECT_EQ(phase(), RunPhase::Review);
    copy_reviewed_text(s);
    EXPECT_EQ(phase(), RunPhase::Review);
    EXPECT_EQ(s.error.text, "The text is empty: there is nothing to type or copy.");
    EXPECT_TRUE(clipboard.empty());
}

TEST_F(ReviewFirstTest, CopyPutsTheTextOnTheClipboardAndTypesNothing) {
    in_review("Grüße, Sam").answer += "!";
    s.error.text = "Request failed: reset";
    copy_reviewed_text(s);
    EXPECT_EQ(phase(), RunPhase::Copied);
    EXPECT_EQ(clipboard, "Grüße, Sam!");
    EXPECT_FALSE(s.error.text);
    EXPECT_FALSE(run_unfinished(s));
    ASSERT_TRUE(run_notice(s));
    EXPECT_EQ(run_notice(s)->text, "Copied 11 characters to the clipboard. Nothing was typed.");
    EXPECT_FALSE(run_notice(s)->caution);
    EXPECT_EQ(window_title(s), "Penwright");
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(journal->entries().empty());

    // A clipboard that cannot be written: said in red, and the text stays.
    s.desktop.set_clipboard = [](const std::string&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("locked"));
    };
    in_review("Hello.");
    copy_reviewed_text(s);
    EXPECT_EQ(phase(), RunPhase::Review);
    EXPECT_EQ(s.error.text, "Failed to copy the text: locked");
}

// "Write again" is a new run with the same choices, writing at once; whatever the
// old one still sends is dropped.
TEST_F(ReviewFirstTest, WriteAgainAsksForANewTextInANewRun) {
    testing::LoopbackServer server{{testing::streamed_answer("Second try.")}};
    s.service.settings.base_url = server.base_url();
    s.instructions = "A note to Sam about Friday.";
    penwright::Run& old = in_review("First try.");
    old.choices.line_breaks = LineBreaks::ShiftEnter;
    const StopFlag old_token = old.stop;
    s.error.text = "Request failed: reset";
    write_again(s, MonotonicTime{} + 1h);
    ASSERT_TRUE(s.runs.current);
    EXPECT_EQ(s.runs.current->number, 8u);
    EXPECT_EQ(phase(), RunPhase::Writing);
    EXPECT_TRUE(s.runs.current->answer.empty()) << "the old text is gone";
    EXPECT_EQ(s.runs.current->choices.line_breaks, LineBreaks::ShiftEnter);
    EXPECT_TRUE(s.runs.current->choices.review_first);
    EXPECT_NE(s.runs.current->stop, old_token);
    EXPECT_FALSE(s.error.text);

    s.runs.result_tx.send(piece(7, "late piece of the first"));
    ASSERT_TRUE(pump_until([&] { return !run_in_progress(s); }));
    EXPECT_EQ(phase(), RunPhase::Review);
    EXPECT_EQ(s.runs.current->answer, "Second try.");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests().front().body.find("A note to Sam about Friday."), std::string::npos);
}

TEST_F(ReviewFirstTest, DiscardEndsTheRunAndStartWaitsAMoment) {
    in_review("Hello.");
    s.error.text = "Request failed: reset";
    const MonotonicTime t0 = MonotonicTime{} + 1h;
    discard_text(s, t0);
    EXPECT_EQ(phase(), RunPhase::Stopped);
    EXPECT_FALSE(run_unfinished(s));
    EXPECT_FALSE(s.error.text);
    EXPECT_FALSE(run_notice(s));
    EXPECT_EQ(window_title(s), "Penwright");
    EXPECT_TRUE(clipboard.empty());

    // A double click on Discard does not start a run from the Start that takes its place.
    s.service.settings.review_first = false;
    start_countdown(s, t0 + 100ms);
    EXPECT_EQ(phase(), RunPhase::Stopped);
    start_countdown(s, t0 + START_LOCK);
    EXPECT_EQ(phase(), RunPhase::Countdown);
}

// While the text is written, STOP and the stop key end the request; while it waits
// in review, the stop key is left to the other programs and the buttons do nothing
// of a run that has moved on.
TEST_F(ReviewFirstTest, TheStopKeyWorksWhileWritingAndIsFreeInReview) {
    FakeStopKey key;
    writing();
    watch_stop_key(s, key);
    EXPECT_TRUE(key.held);
    key.press = true;
    watch_stop_key(s, key);
    EXPECT_EQ(phase(), RunPhase::Stopped);
    EXPECT_TRUE(s.runs.current->stop->load());
    s.runs.result_tx.send(piece(7, "late"));
    pump_run_messages(s);
    EXPECT_TRUE(s.runs.current->answer.empty());

    in_review("Hello.");
    watch_stop_key(s, key);
    EXPECT_FALSE(key.held);
    EXPECT_EQ(s.runs.stop_key, StopKeyStatus::Off);
    stop_run(s);
    EXPECT_EQ(phase(), RunPhase::Review) << "STOP is not shown in review; nothing to stop";

    type_reviewed_text(s, MonotonicTime{} + 1h);
    for (const auto& button :
         std::vector<std::function<void()>>{[&] { type_reviewed_text(s); }, [&] { copy_reviewed_text(s); },
                                            [&] { write_again(s); }, [&] { discard_text(s); }}) {
        button();
        EXPECT_EQ(phase(), RunPhase::Countdown) << "the buttons belong to the text in review";
        EXPECT_EQ(s.runs.current->number, 7u);
    }
    watch_stop_key(s, key);
    EXPECT_TRUE(key.held) << "taken again for the countdown";
    stop_run(s);
    watch_stop_key(s, key);
}

TEST_F(RunControllerTest, ACountdownKeepsFramesComing) {
    EXPECT_FALSE(pump_run_messages(s));
    start_countdown(s);
    EXPECT_TRUE(pump_run_messages(s));
}

}  // namespace
}  // namespace penwright
