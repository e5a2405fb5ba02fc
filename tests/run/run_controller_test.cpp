// The run controller's transitions, driven through its channels as the workers
// would drive them.
#include "app/run_controller.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

namespace penwright {
namespace {

using namespace std::chrono_literals;

class RunControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGui::GetIO().ClipboardUserData = &clipboard;
        ImGui::GetIO().SetClipboardTextFn = [](void* user, const char* text) {
            *static_cast<std::string*>(user) = text;
        };
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // A run waiting for its text, as after the countdown's end.
    void enter_generating() {
        s.run_state = RunState::generating();
        s.run_number = 7;
    }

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

TEST_F(RunControllerTest, StopEndsTheRunAndClearsTheMessage) {
    enter_generating();
    s.error_message = "old";
    s.countdown_started = MonotonicTime{};
    stop_run(s);
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_TRUE(s.stop_flag->load());
    EXPECT_FALSE(s.countdown_started);
    EXPECT_FALSE(s.error_message);
}

TEST_F(RunControllerTest, ResultOfAnEarlierRunIsDiscarded) {
    enter_generating();
    s.result_tx.send(RunResult{6, GenerationOutcome::error("late")});
    EXPECT_TRUE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Generating));
    EXPECT_FALSE(s.error_message);
}

TEST_F(RunControllerTest, ErrorEndsTheRunAndKeepsTheTypedText) {
    enter_generating();
    s.typed_text = "from the last run";
    s.countdown_started = MonotonicTime{};
    s.result_tx.send(RunResult{7, GenerationOutcome::error("Request failed: refused")});
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_EQ(s.error_message, "Request failed: refused");
    EXPECT_FALSE(s.countdown_started);
    EXPECT_EQ(s.typed_text, "from the last run");
}

TEST_F(RunControllerTest, TextArrivingAfterStopIsDropped) {
    enter_generating();
    stop_run(s);
    s.result_tx.send(RunResult{7, GenerationOutcome::text("typed anyway?")});
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_FALSE(s.text_rx.try_recv());  // no typing worker was started
}

TEST_F(RunControllerTest, EmptyAnswerEndsTheRunWithAMessage) {
    enter_generating();
    s.result_tx.send(RunResult{7, GenerationOutcome::text("")});
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_EQ(s.error_message, "The answer had nothing to type.");
}

TEST_F(RunControllerTest, ProgressMovesTheRunAndEndsItAtOne) {
    s.progress_tx.send(0.25f);  // arrives while Idle: dropped
    pump_run_messages(s);
    EXPECT_TRUE(s.run_state.is(RunState::Idle));

    enter_generating();
    s.error_message = "shown until the run ends";
    s.progress_tx.send(0.5f);
    s.progress_tx.send(1.0f);
    EXPECT_TRUE(pump_run_messages(s));  // one message per frame
    EXPECT_TRUE(s.run_state.is(RunState::Typing));
    EXPECT_FLOAT_EQ(s.run_state.progress, 0.5f);
    EXPECT_FALSE(pump_run_messages(s));
    EXPECT_TRUE(s.run_state.is(RunState::Idle));
    EXPECT_FALSE(s.error_message);
}

TEST_F(RunControllerTest, RunTextIsShownAndPutOnTheClipboard) {
    const std::string text = "Grüße, Жук ✓ 🙂\n\tend";
    s.text_tx.send(text);
    pump_run_messages(s);
    EXPECT_EQ(s.typed_text, text);
    EXPECT_EQ(clipboard, text);
}

TEST_F(RunControllerTest, ACountdownKeepsFramesComing) {
    EXPECT_FALSE(pump_run_messages(s));
    start_countdown(s);
    EXPECT_TRUE(pump_run_messages(s));
}

}  // namespace
}  // namespace penwright
