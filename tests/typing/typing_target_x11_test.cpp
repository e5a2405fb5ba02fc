// The typing worker with the real keyboard and focus probe under Xvfb, between
// two recording windows (x_recorder): it types only into the window that had
// the focus when typing began, waits while that window lacks the focus or the
// user holds a modifier, and ends when that window is closed.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
// After GoogleTest, whose names the X headers' macros (None, Bool) would clobber.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "common/x11_display.hpp"
#include "typing/typing_worker.hpp"
#include "typing_thread.hpp"
#include "x_recorder_process.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::RecorderProcess;
using testing::TypingThread;

// 200 words per minute: 60 ms a character, so a run of this text takes about
// 2 s. The desktop changes while the worker is parked between two keystrokes.
constexpr std::uint32_t FAST_WPM = 200;
const std::string TEXT = "Dear Ann, see you at nine.\nBest, Bo";

std::size_t characters(const std::vector<testing::RecordedKey>& keys) {
    return testing::character_presses(keys).size();
}

std::unique_ptr<RecorderProcess> recorder() {
    auto r = RecorderProcess::start(X_RECORDER_PATH);
    if (!r) {
        ADD_FAILURE() << r.error();
        return nullptr;
    }
    return std::move(*r);
}

TEST(TypingTarget, FocusMovedToAnotherWindowPausesAndTheTargetGetsTheWholeTextOnce) {
    const auto other = recorder();
    const auto target = recorder();  // started last: it has the focus
    ASSERT_TRUE(other && target);
    TypingThread run(TEXT, FAST_WPM);
    target->wait_for_characters(5, 5s);
    ASSERT_TRUE(run.park()) << "the worker never came to its next keystroke";
    EXPECT_LT(run.characters_sent(), TEXT.size()) << "the run was still going when the focus moved";
    ASSERT_TRUE(other->focus());
    run.release();
    ASSERT_TRUE(run.wait_for_wait(TypingWait::FocusLost));
    EXPECT_EQ(characters(other->drain(400ms)), 0u) << "nothing goes to the window that took the focus";
    const std::size_t before = characters(target->drain(0ms));
    EXPECT_LT(before, TEXT.size()) << "the run was still going when the focus moved";

    ASSERT_TRUE(target->focus());
    const auto& keys = target->wait_for_characters(TEXT.size(), 10s);
    run.join();
    EXPECT_EQ(testing::typed_text(keys), TEXT) << "every character once, none repeated or skipped";
    EXPECT_EQ(characters(other->drain(200ms)), 0u);
}

TEST(TypingTarget, ClosedTargetEndsTheRunAndNothingGoesElsewhere) {
    const auto other = recorder();
    auto target = recorder();
    ASSERT_TRUE(other && target);
    TypingThread run(TEXT, FAST_WPM);
    target->wait_for_characters(5, 5s);
    ASSERT_TRUE(run.park()) << "the worker never came to its next keystroke";
    target.reset();  // the window goes away
    ASSERT_TRUE(other->focus());
    run.release();
    EXPECT_TRUE(run.wait_for([](const TypingReport& r) {
        return r.kind == TypingReport::Kind::Failed && r.message == TARGET_CLOSED_MESSAGE;
    }));
    EXPECT_EQ(characters(other->drain(400ms)), 0u);
}

// The window that stands for Penwright's own has the focus when typing would
// begin: nothing is typed until the user clicks into another window.
TEST(TypingTarget, OwnWindowFocusedWaitsForAnotherWindow) {
    const auto target = recorder();
    const auto own = recorder();  // has the focus
    ASSERT_TRUE(target && own);
    TypingThread run(TEXT, FAST_WPM, own->window());
    ASSERT_TRUE(run.wait_for_wait(TypingWait::ForTarget));
    EXPECT_EQ(characters(own->drain(400ms)), 0u);
    EXPECT_EQ(characters(target->drain(0ms)), 0u);

    ASSERT_TRUE(target->focus());
    const auto& keys = target->wait_for_characters(TEXT.size(), 10s);
    run.join();
    EXPECT_EQ(testing::typed_text(keys), TEXT);
    EXPECT_EQ(characters(own->drain(200ms)), 0u);
}

// Control held down on the keyboard (here through XTest from a connection of the
// test's own) holds typing back, so no character becomes a shortcut.
// Also with Shift+Enter line breaks, whose own Shift never counts as the user's.
TEST(TypingTarget, HeldModifierHoldsTypingUntilReleased) {
    const struct {
        const char* name;
        KeySym key;
        LineBreaks line_breaks;
    } cases[] = {{"Control", XK_Control_L, LineBreaks::Enter}, {"Shift", XK_Shift_L, LineBreaks::ShiftEnter}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = recorder();
        ASSERT_TRUE(target);
        const DisplayPtr user{XOpenDisplay(nullptr)};
        ASSERT_TRUE(user);
        const KeyCode modifier = XKeysymToKeycode(user.get(), c.key);
        TypingThread run(TEXT, FAST_WPM, 0, c.line_breaks);
        target->wait_for_characters(3, 5s);
        // Between two keystrokes: the worker's own Shift is up again.
        ASSERT_TRUE(run.park()) << "the worker never came to its next keystroke";
        XTestFakeKeyEvent(user.get(), modifier, True, CurrentTime);
        XSync(user.get(), False);
        run.release();
        ASSERT_TRUE(run.wait_for_wait(TypingWait::ModifierHeld));
        const std::size_t sent = run.characters_sent();
        const std::size_t held_at = characters(target->wait_for_characters(sent, 10s));
        ASSERT_EQ(held_at, sent) << "the characters sent before the modifier went down did not all arrive";
        EXPECT_EQ(characters(target->drain(400ms)), held_at) << "nothing typed while the modifier is down";

        XTestFakeKeyEvent(user.get(), modifier, False, CurrentTime);
        XSync(user.get(), False);
        const auto& keys = target->wait_for_characters(TEXT.size(), 10s);
        run.join();
        EXPECT_EQ(testing::typed_text(keys), TEXT) << "no character typed with the modifier";
    }
}

// The program's own Shift around each Return never pauses the run.
TEST(TypingTarget, ShiftEnterLineBreaksDoNotPauseTheRun) {
    const auto target = recorder();
    ASSERT_TRUE(target);
    TypingThread run(TEXT, FAST_WPM, 0, LineBreaks::ShiftEnter);
    ASSERT_TRUE(run.wait_for([](const TypingReport& r) { return r.kind == TypingReport::Kind::Finished; }, 10s));
    const auto& keys = target->wait_for_characters(TEXT.size(), 5s);
    EXPECT_EQ(testing::typed_text(keys), TEXT);
    EXPECT_FALSE(run.wait_for([](const TypingReport& r) { return r.kind == TypingReport::Kind::Wait; }, 0ms))
        << "no wait was reported";
}

}  // namespace
}  // namespace penwright
