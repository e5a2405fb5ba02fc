// The contract of way_in_contract.hpp on a wlroots desktop (headless sway with
// XWayland, tests/with-sway): the virtual keyboard and the foreign-toplevel focus,
// between wl_recorder windows (the desktop's own kind). The program's own window
// is an X11 window on XWayland, as the program's is.
//
// HeldModifierHoldsTypingUntilReleased skips itself here: the route says a held
// modifier is seen in X11 windows only on this way, and these windows are the
// desktop's own. XWaylandWindowIsTypedThroughXtest (typing_wayland_test.cpp)
// covers the X11 windows.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "recorder_window.hpp"
#include "typing/keyboard.hpp"
#include "typing/wayland/keyboard_wayland.hpp"
#include "way_in_contract.hpp"

namespace penwright::testing {
namespace {

class SwayDesktop final : public DesktopUnderTest {
public:
    explicit SwayDesktop(std::unique_ptr<Keyboard> user_keyboard) : user_keyboard_(std::move(user_keyboard)) {}

    WayIn way_in() const override { return WayIn::VirtualKeyboard; }
    bool windows_are_x11() const override { return false; }

    // Each window with an app id of its own, by which it asks sway for the focus.
    std::expected<std::unique_ptr<RecordingWindow>, std::string> open_window() override {
        const std::string number = std::to_string(++windows_);
        const std::string title = "Entwurf – Grüße " + number;
        return start_recorder_window(WL_RECORDER_PATH, {"penwright-window-" + number, title}, title);
    }
    std::expected<std::unique_ptr<RecordingWindow>, std::string> open_own_window() override {
        return start_recorder_window(X_RECORDER_PATH, {}, "x_recorder");
    }

    // The desktop gives the focus to the window left.
    ::testing::AssertionResult close(std::unique_ptr<RecordingWindow> window, RecordingWindow& next) override {
        window.reset();
        if (static_cast<RecorderWindow&>(next).process().wait_for_focus(std::chrono::seconds(10)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the desktop did not give the other window the focus";
    }

    // No case presses one here (see the top of the file).
    ::testing::AssertionResult press(Modifier m) override { return unseen(m); }
    ::testing::AssertionResult release(Modifier m) override { return unseen(m); }

private:
    static ::testing::AssertionResult unseen(Modifier m) {
        return ::testing::AssertionFailure() << "no run here sees " << modifier_name(m) << " held in a Wayland window";
    }

    std::unique_ptr<Keyboard> user_keyboard_;
    int windows_ = 0;
};

}  // namespace

// A desktop has the user's keyboard before any program types; a headless one has
// none, so a virtual keyboard of the test's own stands in for it (without any
// keyboard the desktop would tell windows of no keyboard at all until the run's
// own appears).
std::expected<std::unique_ptr<DesktopUnderTest>, std::string> open_desktop_under_test() {
    auto keyboard = open_virtual_keyboard();
    if (!keyboard) return std::unexpected("no keyboard to stand for the user's: " + keyboard.error());
    return std::make_unique<SwayDesktop>(std::move(*keyboard));
}

}  // namespace penwright::testing
