#pragma once

namespace penwright::testing {

// Asks an X window to close, as a window manager's close button does
// (WM_DELETE_WINDOW). Kept apart from the tests: Xlib's macros clash with GoogleTest.
bool request_window_close(unsigned long window);

}  // namespace penwright::testing
