#pragma once

#include <string>

namespace penwright {

// Whether keystrokes can be simulated. Windows: always. Linux: an X display
// with the XTEST extension is reachable.
bool check_keyboard_permission();

// Whether the desktop session is a Wayland one, where simulated keystrokes reach
// only the windows of X11 programs.
bool wayland_session();

// The welcome screen's "Open System Settings": the system's keyboard settings
// where there are such; logs "Failed to open System Settings: ..." otherwise.
void open_permission_settings();

// Opens a web address in the system's browser, without a shell.
void open_url(const std::string& url);

// Hands memory the program freed back to the system.
void return_freed_memory();

}  // namespace penwright
