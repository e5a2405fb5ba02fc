#pragma once

// What every way keys reach other windows promises, whatever the desktop: typing
// goes only into the window that had the focus when it began, waits while another
// window has the focus or the user holds a modifier, waits while the program's own
// window has the focus, and ends when its window is closed.
//
// way_in_contract.cpp holds those promises as tests, once. Each test program
// links them with the adapter of one desktop (way_in_contract_<desktop>_test.cpp),
// which opens windows of the test's own there and reads what they received. The
// run is the program's: the typing worker with the route this desktop offers.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "typing/typing_route.hpp"

namespace penwright::testing {

// A window of the test's own that records what is typed into it.
class RecordingWindow {
public:
    RecordingWindow() = default;
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;
    virtual ~RecordingWindow() = default;

    // The window as a run is told it is the program's own (X11 window id, HWND).
    virtual std::uint64_t id() const = 0;
    // The title the window has, as UTF-8; each window's differs, and has
    // characters beyond ASCII where the desktop lets it.
    virtual std::string title() const = 0;
    // Gives the window the keyboard focus, as the user clicking into it does, and
    // waits until it has it.
    virtual ::testing::AssertionResult focus() = 0;
    // The text the window holds once it holds `count` characters (a line break is
    // one) or `limit` has passed.
    virtual std::string wait_for_characters(std::size_t count, std::chrono::milliseconds limit) = 0;
    // The text the window holds after whatever arrives within `quiet`: for
    // checking that nothing more comes.
    virtual std::string drain(std::chrono::milliseconds quiet) = 0;
};

enum class Modifier { Control, Shift };

constexpr const char* modifier_name(Modifier m) { return m == Modifier::Control ? "Control" : "Shift"; }

// One desktop with the way keys reach its windows.
class DesktopUnderTest {
public:
    DesktopUnderTest() = default;
    DesktopUnderTest(const DesktopUnderTest&) = delete;
    DesktopUnderTest& operator=(const DesktopUnderTest&) = delete;
    virtual ~DesktopUnderTest() = default;

    // The way a run takes into open_window()'s windows here.
    virtual WayIn way_in() const = 0;
    // Whether open_window()'s windows are X11 windows (on an X server or XWayland).
    virtual bool windows_are_x11() const = 0;

    // Opens a recording window; it has the focus when this returns, as a new
    // window takes it.
    virtual std::expected<std::unique_ptr<RecordingWindow>, std::string> open_window() = 0;
    // Opens the window that stands for the program's own, as the program's own
    // would be on this desktop; it has the focus when this returns.
    virtual std::expected<std::unique_ptr<RecordingWindow>, std::string> open_own_window() { return open_window(); }
    // Closes `window`, which has the focus; `next` has it afterwards.
    virtual ::testing::AssertionResult close(std::unique_ptr<RecordingWindow> window, RecordingWindow& next) = 0;

    // Presses or lets go of a modifier key as the user's keyboard does, and waits
    // until the desktop knows it is down or up.
    virtual ::testing::AssertionResult press(Modifier m) = 0;
    virtual ::testing::AssertionResult release(Modifier m) = 0;

    // Waits until `done` holds or `limit` has passed, with the test's windows
    // answering meanwhile; false on the limit.
    virtual bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

// The desktop of this test program, from its adapter.
std::expected<std::unique_ptr<DesktopUnderTest>, std::string> open_desktop_under_test();

}  // namespace penwright::testing
