// When the window builds and shows frames, driven as the window loop drives the
// pacer, on a fake clock; and how a frame tells that it looks like the one on
// screen.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/shell/frame_pacing.hpp"
#include "app/shell/frame_picture.hpp"
#include "ui_driver.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const PaceTime START = PaceTime{} + 1000h;

// The window loop around a pacer: sleeps until the pacer's next wake or the next
// message, whichever comes first, and builds a frame when the pacer says so. A
// frame takes every message that came and looks different from the one on screen
// when any did, when `looks_different` says so, or when a change is not shown yet.
struct Loop {
    FramePacer pacer;
    PaceTime now = START;
    std::vector<PaceTime> messages;  // arrivals still to come, in order
    bool run_in_progress = false;
    bool animating = false;
    bool text_input = false;
    std::function<bool()> looks_different = [] { return false; };

    std::vector<PaceTime> built, shown;
    std::vector<milliseconds> waited;  // from each message's arrival to the frame that took it
    int wakes = 0;

    // An event from the system at `at` (input, an exposed window), and what follows.
    void event(PaceTime at, bool changes = true) {
        advance_to(at);
        wake(Wake::Event, changes);
    }

    // Everything that happens until `end`.
    void advance_to(PaceTime end) {
        for (;;) {
            const std::optional<PaceTime> due = pacer.next_wake();
            const bool message_first = !messages.empty() && (!due || messages.front() <= *due);
            const PaceTime at = message_first ? messages.front() : due.value_or(PaceTime::max());
            if (at > end) break;
            now = std::max(now, at);
            wake(message_first ? Wake::Message : Wake::Timer, false);
        }
        now = std::max(now, end);
    }

    // Messages every `every` from `from` until `until`.
    void messages_every(milliseconds every, PaceTime from, PaceTime until) {
        for (PaceTime t = from; t < until; t += every) messages.push_back(t);
    }

    std::size_t shown_between(PaceTime from, PaceTime to) const {
        return static_cast<std::size_t>(
            std::count_if(shown.begin(), shown.end(), [&](PaceTime t) { return t >= from && t < to; }));
    }

    milliseconds least_gap_between_shown() const {
        milliseconds least = milliseconds::max();
        for (std::size_t i = 1; i < shown.size(); ++i)
            least = std::min(least, std::chrono::duration_cast<milliseconds>(shown[i] - shown[i - 1]));
        return least;
    }

private:
    std::vector<PaceTime> arrived_;
    bool unshown_change_ = false;

    void wake(Wake why, bool changes) {
        ++wakes;
        while (!messages.empty() && messages.front() <= now) {
            arrived_.push_back(messages.front());
            messages.erase(messages.begin());
        }
        if (!pacer.woke(now, why)) return;
        built.push_back(now);
        for (PaceTime t : arrived_) waited.push_back(std::chrono::duration_cast<milliseconds>(now - t));
        const bool changed = changes || !arrived_.empty() || looks_different() || unshown_change_;
        arrived_.clear();
        const bool show = pacer.show({run_in_progress, animating, text_input, changed}, now);
        if (show) shown.push_back(now);
        unshown_change_ = changed && !show;
    }
};

// Nothing going on: frames come only after an event, FRAMES_AFTER_EVENT of them
// at once, and no frame that looks the same is drawn again.
TEST(FramePacer, IdleWaitsForEventsAndShowsOnlyWhatChanged) {
    Loop loop;
    loop.advance_to(START + 10s);
    EXPECT_EQ(loop.built.size(), static_cast<std::size_t>(FRAMES_AFTER_EVENT)) << "the first frames settle";
    EXPECT_TRUE(loop.shown.empty());
    EXPECT_FALSE(loop.pacer.next_wake()) << "then it sleeps until something happens";

    loop.built.clear();
    loop.event(START + 20s);
    loop.advance_to(START + 30s);
    EXPECT_EQ(loop.built, std::vector<PaceTime>(FRAMES_AFTER_EVENT, START + 20s)) << "built at once";
    EXPECT_EQ(loop.shown, std::vector<PaceTime>{START + 20s}) << "only the one that changed is drawn";

    // Input outside a run is answered as fast as it comes.
    loop.event(START + 40s);
    loop.event(START + 40s + 1ms);
    EXPECT_EQ(loop.shown.size(), 3u);
    loop.advance_to(START + 50s);
    EXPECT_FALSE(loop.pacer.next_wake());
}

// Typing at 200 words per minute reports each key, 16 or 17 a second: the frames
// shown stay at 10 a second, each shows every key that came within a tenth of a
// second, and the run's quiet moments are looked at only for the stop key.
TEST(FramePacer, ARunsMessagesAreShownTenTimesASecond) {
    const struct {
        const char* name;
        milliseconds every;
        std::size_t least_shown, most_shown;  // in 3 s
    } cases[] = {
        {"200 wpm", 60ms, 25, 30},
        {"60 wpm: every key", 200ms, 15, 15},
        {"a piece of the answer every 10 ms", 10ms, 25, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        loop.advance_to(START + 1s);
        loop.run_in_progress = true;
        loop.event(START + 1s);  // Start
        loop.messages_every(c.every, START + 2s, START + 5s);
        loop.advance_to(START + 5s);
        const std::size_t shown = loop.shown_between(START + 2s, START + 5s);
        EXPECT_GE(shown, c.least_shown);
        EXPECT_LE(shown, c.most_shown);
        EXPECT_GE(loop.least_gap_between_shown(), FRAME_INTERVAL);
        ASSERT_FALSE(loop.waited.empty());
        EXPECT_LE(*std::max_element(loop.waited.begin(), loop.waited.end()), RUN_FRAME_INTERVAL)
            << "no message waits longer for its frame";

        // The run waits (for a window, for the focus): no messages, no frames, and
        // the loop still wakes often enough for the stop key.
        const std::size_t built = loop.built.size();
        const int wakes = loop.wakes;
        loop.advance_to(START + 7s);
        EXPECT_LE(loop.built.size(), built + 1) << "at most the one in which the last frame settles";
        EXPECT_GE(loop.wakes - wakes, 2s / STOP_KEY_TICK - 1);
        ASSERT_TRUE(loop.pacer.next_wake());
        EXPECT_LE(*loop.pacer.next_wake() - loop.now, STOP_KEY_TICK);
    }
}

TEST(FramePacer, TheCountdownMovesThirtyTimesASecond) {
    Loop loop;
    loop.advance_to(START + 1s);
    loop.run_in_progress = true;
    loop.animating = true;
    loop.looks_different = [] { return true; };
    loop.event(START + 1s);
    loop.advance_to(START + 4s);
    const std::size_t shown = loop.shown_between(START + 1s, START + 4s);
    EXPECT_GE(shown, 85u);
    EXPECT_LE(shown, 91u);
    EXPECT_GE(loop.least_gap_between_shown(), FRAME_INTERVAL);
}

// During a run, input is drawn at most 30 times a second too: a change too soon
// after the last frame shown is held, then shown as soon as it may be.
TEST(FramePacer, InputDuringARunIsHeldToThirtyFramesASecond) {
    Loop loop;
    loop.advance_to(START + 1s);
    loop.run_in_progress = true;
    loop.event(START + 1s);
    loop.event(START + 1s + 10ms);
    EXPECT_EQ(loop.shown, std::vector<PaceTime>{START + 1s});
    loop.advance_to(START + 2s);
    ASSERT_EQ(loop.shown.size(), 2u);
    EXPECT_EQ(loop.shown[1], START + 1s + FRAME_INTERVAL);
}

// The report that ends the run comes on the run's clock like any other; the
// layout settles after its frame as after an event, and then the loop sleeps.
TEST(FramePacer, TheRunsEndSettlesAndThenTheLoopSleeps) {
    Loop loop;
    loop.advance_to(START + 1s);
    loop.run_in_progress = true;
    loop.event(START + 1s);
    loop.messages = {START + 1s + 40ms};  // e.g. the report that typing finished
    loop.advance_to(START + 1s + 39ms);
    loop.run_in_progress = false;
    const std::size_t built = loop.built.size();
    loop.advance_to(START + 3s);
    EXPECT_EQ(loop.built.size(), built + 1 + FRAMES_AFTER_EVENT);
    EXPECT_EQ(loop.shown.back(), START + 1s + RUN_FRAME_INTERVAL);
    EXPECT_FALSE(loop.pacer.next_wake());
}

TEST(FramePacer, ACaretInATextBoxTicks) {
    Loop loop;
    loop.text_input = true;
    loop.looks_different = [] { return true; };
    loop.advance_to(START + 1s);
    const std::size_t built = loop.built.size();
    loop.advance_to(START + 1s + 10 * CARET_TICK);
    EXPECT_EQ(loop.built.size() - built, 10u);
}

void in_panel(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

TEST(FramePicture, TellsAFrameThatLooksDifferentFromTheOneShown) {
    testing::UiDriver ui;
    float progress = 0.5f;
    std::string label = "Typing in progress...";
    ui.show([&] {
        in_panel([&] {
            ImGui::TextUnformatted(label.c_str());
            ImGui::ProgressBar(progress);
        });
    });
    ui.frames(3);
    FramePicture picture;
    EXPECT_TRUE(picture.differs(*ImGui::GetDrawData())) << "nothing shown yet";
    picture.shown();
    ui.frame();
    EXPECT_FALSE(picture.differs(*ImGui::GetDrawData())) << "the same frame again";

    progress = 0.51f;
    ui.frame();
    EXPECT_TRUE(picture.differs(*ImGui::GetDrawData()));
    ui.frame();
    EXPECT_TRUE(picture.differs(*ImGui::GetDrawData())) << "compared with the frame shown, not the last one built";
    picture.shown();
    ui.frame();
    EXPECT_FALSE(picture.differs(*ImGui::GetDrawData()));

    label = "Typing in progresS...";
    ui.frame();
    EXPECT_TRUE(picture.differs(*ImGui::GetDrawData())) << "one letter";
    picture.shown();

    ImGui::GetIO().DisplaySize = ImVec2(481.0f, 480.0f);
    ui.frame();
    EXPECT_TRUE(picture.differs(*ImGui::GetDrawData())) << "a wider window";
}

}  // namespace
}  // namespace penwright
