// The contract of way_in_contract.hpp on X11 (run under Xvfb): XTEST keys and
// the X server's focus, between x_recorder windows. Xvfb runs no window manager,
// so the focus moves only when a window takes it.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <gtest/gtest.h>
// After GoogleTest, whose names the X headers' macros (None, Bool) would clobber.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "common/x11_display.hpp"
#include "recorder_window.hpp"
#include "way_in_contract.hpp"

namespace penwright::testing {
namespace {

class X11Desktop final : public DesktopUnderTest {
public:
    // `user`: a connection of the test's own, for the keys the user presses.
    explicit X11Desktop(DisplayPtr user) : user_(std::move(user)) {}

    WayIn way_in() const override { return WayIn::SystemKeys; }
    bool windows_are_x11() const override { return true; }

    std::expected<std::unique_ptr<RecordingWindow>, std::string> open_window() override {
        const std::string title = "Entwurf – Grüße " + std::to_string(++windows_);
        return start_recorder_window(X_RECORDER_PATH, {"--title", title}, title);
    }

    // Nothing hands the focus on when the window goes; the user clicks into the next.
    ::testing::AssertionResult close(std::unique_ptr<RecordingWindow> window, RecordingWindow& next) override {
        window.reset();
        return next.focus();
    }

    ::testing::AssertionResult press(Modifier m) override { return set(m, true); }
    ::testing::AssertionResult release(Modifier m) override { return set(m, false); }

private:
    // Through XTEST, as a key of the user's keyboard; XSync returns once the
    // server has taken it, so every later look at the keyboard sees it.
    ::testing::AssertionResult set(Modifier m, bool down) {
        Display* d = user_.get();
        const KeyCode key = XKeysymToKeycode(d, m == Modifier::Control ? XK_Control_L : XK_Shift_L);
        XTestFakeKeyEvent(d, key, down ? True : False, CurrentTime);
        XSync(d, False);
        char keys[32];
        XQueryKeymap(d, keys);
        const bool is_down = (keys[key / 8] >> (key % 8)) & 1;
        if (is_down == down) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the X server has " << modifier_name(m) << (is_down ? " down" : " up");
    }

    DisplayPtr user_;
    int windows_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<DesktopUnderTest>, std::string> open_desktop_under_test() {
    DisplayPtr user{XOpenDisplay(nullptr)};
    if (!user) return std::unexpected(std::string("cannot open the X display"));
    return std::make_unique<X11Desktop>(std::move(user));
}

}  // namespace penwright::testing
