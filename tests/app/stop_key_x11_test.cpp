// Escape as the stop key under Xvfb: pressed on the keyboard (XTest, from a
// connection of the test's own) while a recording window has the focus, it stops
// the run and never reaches that window; when another program holds the key,
// taking it fails and the run goes on.
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
// After GoogleTest, whose names the X headers' macros (None, Bool) would clobber.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "app/desktop/stop_key.hpp"
#include "app/run/run_controller.hpp"
#include "app/shell/frame_pacing.hpp"
#include "common/x11_display.hpp"
#include "stop_key_frames.hpp"
#include "x_recorder_process.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::counting_down;
using testing::frames_until;
using testing::RecorderProcess;

constexpr unsigned long ESCAPE_KEYSYM = 0xff1b;

class StopKeyX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(user);
        auto r = RecorderProcess::start(X_RECORDER_PATH);
        ASSERT_TRUE(r) << r.error();
        focused = std::move(*r);
    }

    // The user presses and lets go of Escape.
    void press_escape() {
        const KeyCode escape = XKeysymToKeycode(user.get(), XK_Escape);
        XTestFakeKeyEvent(user.get(), escape, True, CurrentTime);
        XTestFakeKeyEvent(user.get(), escape, False, CurrentTime);
        XSync(user.get(), False);
    }

    std::size_t escapes_seen(std::chrono::milliseconds quiet) {
        std::size_t n = 0;
        for (const auto& k : focused->drain(quiet)) n += k.keysym == ESCAPE_KEYSYM;
        return n;
    }

    DisplayPtr user{XOpenDisplay(nullptr)};
    std::unique_ptr<RecorderProcess> focused;
};

TEST_F(StopKeyX11, EscapeStopsTheRunFromAnotherWindowAndStaysThere) {
    const std::unique_ptr<StopKey> key = open_stop_key();
    AppState s = counting_down(*key);
    ASSERT_EQ(s.runs.stop_key, StopKeyStatus::Armed);

    press_escape();
    EXPECT_TRUE(frames_until(s, *key, [&] { return !run_in_progress(s); })) << "Escape did not stop the run";
    EXPECT_EQ(escapes_seen(300ms), 0u) << "the focused window saw the Escape";

    // Once the run is over the key belongs to the other programs again.
    EXPECT_EQ(s.runs.stop_key, StopKeyStatus::Off);
    press_escape();
    const auto escapes = [](const std::vector<testing::RecordedKey>& keys) {
        std::size_t n = 0;
        for (const auto& k : keys) n += k.keysym == ESCAPE_KEYSYM;
        return n;
    };
    EXPECT_EQ(escapes(focused->wait_until([&](const auto& keys) { return escapes(keys) >= 2; }, 10s)), 2u)
        << "press and release reach the focused window";
}

TEST_F(StopKeyX11, TakenAlsoWithCapsLockOn) {
    const std::unique_ptr<StopKey> key = open_stop_key();
    ASSERT_TRUE(key->take());
    const KeyCode caps = XKeysymToKeycode(user.get(), XK_Caps_Lock);
    const auto toggle = [&] {
        XTestFakeKeyEvent(user.get(), caps, True, CurrentTime);
        XTestFakeKeyEvent(user.get(), caps, False, CurrentTime);
        XSync(user.get(), False);
    };
    toggle();
    press_escape();
    bool pressed = false;
    for (const auto end = std::chrono::steady_clock::now() + 10s; !pressed && std::chrono::steady_clock::now() < end;) {
        pressed = key->pressed();
        std::this_thread::sleep_for(10ms);
    }
    toggle();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(escapes_seen(300ms), 0u);
}

TEST_F(StopKeyX11, AKeyHeldByAnotherProgramCannotBeTaken) {
    // Another program grabbed Escape first.
    const DisplayPtr other{XOpenDisplay(nullptr)};
    ASSERT_TRUE(other);
    XGrabKey(other.get(), XKeysymToKeycode(other.get(), XK_Escape), 0, DefaultRootWindow(other.get()), False,
             GrabModeAsync, GrabModeAsync);
    XSync(other.get(), False);

    const std::unique_ptr<StopKey> key = open_stop_key();
    AppState s = counting_down(*key);
    EXPECT_EQ(s.runs.stop_key, StopKeyStatus::Unavailable);
    EXPECT_TRUE(s.runs.current && s.runs.current->phase == RunPhase::Countdown) << "the run goes on";
}

}  // namespace
}  // namespace penwright
