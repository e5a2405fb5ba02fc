#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace penwright::testing {

// What the end-to-end tests ask of the X server directly: the window with the
// input focus, a window's title, and a close request. Kept apart from the
// tests: Xlib's macros clash with GoogleTest.

// The window with the input focus (0 for none or PointerRoot).
unsigned long focused_window();

// The window's title as the window manager would show it ("" if it has none or is gone).
std::string window_title(unsigned long window);

// The colour of one pixel of the window's contents as 0xRRGGBB (x and y inside
// the window); nothing if the window is gone or the point lies outside it.
std::optional<std::uint32_t> window_pixel(unsigned long window, int x, int y);

// Watches a window's title from the moment it is made, with the X server's time
// of each change, so that a test can tell which keys a window received after it.
class TitleWatch {
public:
    explicit TitleWatch(unsigned long window);
    ~TitleWatch();
    TitleWatch(const TitleWatch&) = delete;
    TitleWatch& operator=(const TitleWatch&) = delete;

    // The X server's time (ms, as in key events) at which the title became `title`,
    // once it has; nullopt if it has not within `timeout`.
    std::optional<std::uint32_t> wait_for(const std::string& title, std::chrono::milliseconds timeout);

private:
    struct Connection;
    std::unique_ptr<Connection> c_;
};

// Asks an X window to close, as a window manager's close button does (WM_DELETE_WINDOW).
bool request_window_close(unsigned long window);

}  // namespace penwright::testing
