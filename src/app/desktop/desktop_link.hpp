#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/desktop/clipboard.hpp"
#include "typing/typing_route.hpp"

namespace penwright {

// The desktop as the app reaches it: its own window, the clipboard, and how keys
// reach the other windows. Set up by the window at start; a test hands in its own.
struct DesktopLink {
    // The program's own window as the system names it (0 when there is none); a
    // run never types into it.
    std::uint64_t own_window = 0;
    // Whether that window has the focus, kept by the window; a route that cannot
    // tell windows apart types only while it has not.
    std::shared_ptr<std::atomic<bool>> own_window_focused = std::make_shared<std::atomic<bool>>(false);
    // Where a run's text goes for the user to paste; unset: nowhere.
    ClipboardWriter set_clipboard;
    // What instructions with {clipboard} take in its place; unset: nothing.
    ClipboardReader get_clipboard;
    // How keys reach other windows, and what that way can do (find_typing_route()).
    TypingRoute typing_route;
};

}  // namespace penwright
