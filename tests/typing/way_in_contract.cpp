// The promises of way_in_contract.hpp, checked with the real typing worker and
// the route this desktop offers, between recording windows of the test's own.
//
// A test that changes the desktop during a run (moves the focus, holds a key,
// closes the window) parks the worker first (typing_thread.hpp), so the change
// lands between two keystrokes however slowly the machine runs.

#include "way_in_contract.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"
#include "typing_thread.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::DesktopUnderTest;
using testing::Modifier;
using testing::RecordingWindow;
using testing::TypingThread;

// 200 words per minute: 60 ms a character, so a run of this text takes about
// 2 s. The desktop changes while the worker is parked between two keystrokes.
constexpr std::uint32_t FAST_WPM = 200;
const std::string TEXT = "Dear Ann, see you at nine.\nBest, Bo";

std::size_t characters(const std::string& text) { return decode_utf8(text).size(); }

const char* wait_name(TypingWait w) {
    switch (w) {
        case TypingWait::NoWait: return "no wait";
        case TypingWait::ForTarget: return "waiting for a target";
        case TypingWait::FocusLost: return "waiting for the focus to come back";
        case TypingWait::ModifierHeld: return "waiting for the modifier to be let go";
    }
    return "";
}

// What a run reported so far, for failure messages; progress only counted.
std::string describe(const std::vector<TypingReport>& reports) {
    std::string out;
    std::size_t progress = 0;
    for (const TypingReport& r : reports) {
        switch (r.kind) {
            case TypingReport::Kind::Progress: ++progress; continue;
            case TypingReport::Kind::Wait: out += wait_name(r.wait); break;
            case TypingReport::Kind::Failed: out += "failed: " + r.message; break;
            case TypingReport::Kind::KeyboardUnavailable: out += "keyboard unavailable"; break;
            case TypingReport::Kind::Finished: out += "finished after " + std::to_string(r.typed); break;
            case TypingReport::Kind::Target: out += "target \"" + r.message + "\""; break;
            case TypingReport::Kind::Method: out += "method: " + r.message; break;
            case TypingReport::Kind::Missing: out += "missing: " + r.message; break;
        }
        out += "; ";
    }
    return out + std::to_string(progress) + " progress reports";
}

class WayInContract : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto desktop = testing::open_desktop_under_test();
        if (desktop)
            desktop_ = std::move(*desktop);
        else
            desktop_error_ = desktop.error();
    }
    static void TearDownTestSuite() { desktop_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(desktop_) << "no desktop to test: " << desktop_error_;
        // The runs take the way this program tests, not another the desktop fell back to.
        const WayIn offered = find_typing_route({}).way_in;
        ASSERT_TRUE(offered == desktop_->way_in()) << "the desktop offers " << way_in_name(offered)
                                                   << ", the tests are for " << way_in_name(desktop_->way_in());
    }
    // A case that failed with a modifier down leaves it to be let go here.
    void TearDown() override {
        for (const Modifier m : held_) desktop_->release(m);
        held_.clear();
    }

    DesktopUnderTest& desktop() { return *desktop_; }
    std::unique_ptr<RecordingWindow> window() { return opened(desktop_->open_window()); }
    std::unique_ptr<RecordingWindow> own_window() { return opened(desktop_->open_own_window()); }

    ::testing::AssertionResult hold(Modifier m) {
        held_.push_back(m);
        return desktop_->press(m);
    }
    ::testing::AssertionResult let_go(Modifier m) {
        std::erase(held_, m);
        return desktop_->release(m);
    }

    // Waits for a report that `wanted` accepts, the windows answering meanwhile.
    ::testing::AssertionResult reported(TypingThread& run, const std::string& what,
                                        const std::function<bool(const TypingReport&)>& wanted,
                                        std::chrono::milliseconds limit = 5s) {
        if (desktop_->wait_until([&] { return run.wait_for(wanted, 0ms); }, limit))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no report of " << what << " within " << limit.count()
                                             << " ms; the run reported: " << describe(run.reports());
    }
    ::testing::AssertionResult reported_wait(TypingThread& run, TypingWait w) {
        return reported(run, wait_name(w),
                        [w](const TypingReport& r) { return r.kind == TypingReport::Kind::Wait && r.wait == w; });
    }

private:
    static std::unique_ptr<RecordingWindow> opened(
        std::expected<std::unique_ptr<RecordingWindow>, std::string> window) {
        if (window) return std::move(*window);
        ADD_FAILURE() << window.error();
        return nullptr;
    }

    static inline std::unique_ptr<DesktopUnderTest> desktop_;
    static inline std::string desktop_error_;
    std::vector<Modifier> held_;
};

TEST_F(WayInContract, FocusMovedToAnotherWindowPausesAndTheTargetGetsTheWholeTextOnce) {
    const auto other = window();
    const auto target = window();  // opened last: it has the focus
    ASSERT_TRUE(other && target);
    TypingThread run(TEXT, FAST_WPM);
    target->wait_for_characters(5, 5s);
    ASSERT_TRUE(run.park()) << "the worker never came to its next keystroke";
    EXPECT_LT(run.characters_sent(), TEXT.size()) << "the run was still going when the focus moved";
    ASSERT_TRUE(other->focus());
    run.release();
    ASSERT_TRUE(reported_wait(run, TypingWait::FocusLost));
    EXPECT_EQ(other->drain(400ms), "") << "nothing goes to the window that took the focus";
    EXPECT_LT(characters(target->drain(0ms)), TEXT.size()) << "the run was still going when the focus moved";

    ASSERT_TRUE(target->focus());
    const std::string typed = target->wait_for_characters(TEXT.size(), 10s);
    run.join();
    EXPECT_EQ(typed, TEXT) << "every character once, none repeated or skipped";
    EXPECT_EQ(other->drain(200ms), "");
}

TEST_F(WayInContract, ClosedTargetEndsTheRunAndNothingGoesElsewhere) {
    const auto other = window();
    auto target = window();
    ASSERT_TRUE(other && target);
    TypingThread run(TEXT, FAST_WPM);
    target->wait_for_characters(5, 5s);
    ASSERT_TRUE(run.park()) << "the worker never came to its next keystroke";
    const std::size_t sent = run.characters_sent();
    ASSERT_TRUE(desktop().close(std::move(target), *other));
    run.release();
    EXPECT_TRUE(reported(run, "the closed target", [](const TypingReport& r) {
        return r.kind == TypingReport::Kind::Failed && r.message == TARGET_CLOSED_MESSAGE;
    }));
    EXPECT_EQ(run.characters_sent(), sent) << "no key sent once the target was gone";
    EXPECT_EQ(other->drain(400ms), "");
}

// The window that stands for Penwright's own has the focus when typing would
// begin: nothing is typed until the user clicks into another window.
TEST_F(WayInContract, OwnWindowFocusedWaitsForAnotherWindow) {
    const auto target = window();
    const auto own = own_window();  // opened last: it has the focus
    ASSERT_TRUE(target && own);
    TypingThread run(TEXT, FAST_WPM, own->id());
    ASSERT_TRUE(reported_wait(run, TypingWait::ForTarget));
    EXPECT_EQ(own->drain(400ms), "");
    EXPECT_EQ(target->drain(0ms), "");

    ASSERT_TRUE(target->focus());
    const std::string typed = target->wait_for_characters(TEXT.size(), 10s);
    run.join();
    EXPECT_EQ(typed, TEXT);
    EXPECT_EQ(own->drain(200ms), "");
    EXPECT_TRUE(reported(run, "the target by its title", [&](const TypingReport& r) {
        return r.kind == TypingReport::Kind::Target && r.message == target->title();
    }));
}

// The run names the window it types into by its title, characters beyond ASCII
// and all, once and before the first character goes out.
TEST_F(WayInContract, TargetIsReportedByItsTitleBeforeTheFirstCharacter) {
    const auto other = window();
    const auto target = window();  // opened last: it has the focus
    ASSERT_TRUE(other && target);
    ASSERT_NE(other->title(), target->title());
    TypingThread run(TEXT, FAST_WPM);
    ASSERT_TRUE(reported(
        run, "the end of the run", [](const TypingReport& r) { return r.kind == TypingReport::Kind::Finished; }, 10s));
    EXPECT_EQ(target->wait_for_characters(TEXT.size(), 5s), TEXT);

    const std::vector<TypingReport>& reports = run.reports();
    const auto is = [](TypingReport::Kind kind) { return [kind](const TypingReport& r) { return r.kind == kind; }; };
    const auto named = std::ranges::find_if(reports, is(TypingReport::Kind::Target));
    ASSERT_NE(named, reports.end()) << "the run reported: " << describe(reports);
    EXPECT_EQ(named->message, target->title());
    EXPECT_LT(named, std::ranges::find_if(reports, is(TypingReport::Kind::Progress)))
        << "the run reported: " << describe(reports);
    EXPECT_EQ(std::ranges::count_if(reports, is(TypingReport::Kind::Target)), 1)
        << "the run reported: " << describe(reports);
}

// A modifier the user holds down holds typing back, so no character becomes a
// shortcut: one pressed between two keystrokes, and one already down when the
// run begins. Also with Shift+Enter line breaks, whose own Shift never counts as
// the user's.
TEST_F(WayInContract, HeldModifierHoldsTypingUntilReleased) {
    // The route says where held modifiers are seen (ModifierCheck); elsewhere
    // they go unseen by design, and the screens say so.
    const ModifierCheck seen = abilities_of(desktop().way_in()).modifiers;
    if (seen == ModifierCheck::Nowhere) GTEST_SKIP() << way_in_name(desktop().way_in()) << " sees no held modifier";
    if (seen == ModifierCheck::X11WindowsOnly && !desktop().windows_are_x11())
        GTEST_SKIP() << "the desktop tells no program which keys are held in its own windows; the way in \""
                     << way_in_name(desktop().way_in()) << "\" sees a held modifier in X11 windows only";

    const struct {
        const char* name;
        Modifier modifier;
        LineBreaks line_breaks;
        bool down_before_the_run;
    } cases[] = {
        {"Control pressed between two keystrokes", Modifier::Control, LineBreaks::Enter, false},
        {"Shift pressed between two keystrokes, Shift+Enter line breaks", Modifier::Shift, LineBreaks::ShiftEnter,
         false},
        {"Control down before the run begins", Modifier::Control, LineBreaks::Enter, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = window();
        ASSERT_TRUE(target);
        if (c.down_before_the_run) {
            ASSERT_TRUE(hold(c.modifier));
        }
        TypingThread run(TEXT, FAST_WPM, 0, c.line_breaks);
        if (!c.down_before_the_run) {
            target->wait_for_characters(3, 5s);
            // Between two keystrokes: the worker's own Shift is up again.
            ASSERT_TRUE(run.park()) << "the worker never came to its next keystroke";
            ASSERT_TRUE(hold(c.modifier));
            run.release();
        }
        ASSERT_TRUE(reported_wait(run, TypingWait::ModifierHeld));
        const std::size_t sent = run.characters_sent();
        if (c.down_before_the_run) {
            EXPECT_EQ(sent, 0u) << "characters sent with " << modifier_name(c.modifier) << " down";
        }
        const std::size_t held_at = characters(target->wait_for_characters(sent, 10s));
        ASSERT_EQ(held_at, sent) << "the characters sent before the modifier went down did not all arrive";
        EXPECT_EQ(characters(target->drain(400ms)), held_at) << "nothing typed while the modifier is down";

        ASSERT_TRUE(let_go(c.modifier));
        const std::string typed = target->wait_for_characters(TEXT.size(), 10s);
        run.join();
        EXPECT_EQ(typed, TEXT) << "no character typed with the modifier";
    }
}

// The program's own Shift around each Return never pauses the run.
TEST_F(WayInContract, ShiftEnterLineBreaksDoNotPauseTheRun) {
    const auto target = window();
    ASSERT_TRUE(target);
    TypingThread run(TEXT, FAST_WPM, 0, LineBreaks::ShiftEnter);
    ASSERT_TRUE(reported(
        run, "the end of the run", [](const TypingReport& r) { return r.kind == TypingReport::Kind::Finished; }, 10s));
    EXPECT_EQ(target->wait_for_characters(TEXT.size(), 5s), TEXT);
    EXPECT_TRUE(
        std::ranges::none_of(run.reports(), [](const TypingReport& r) { return r.kind == TypingReport::Kind::Wait; }))
        << "the run reported: " << describe(run.reports());
}

}  // namespace
}  // namespace penwright
