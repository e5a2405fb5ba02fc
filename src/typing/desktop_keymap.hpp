#pragma once

#include <expected>
#include <string>

namespace penwright {

// The keymap the Wayland desktop hands its clients for the seat's keyboard, as
// XKB text: the layout of the keyboard last typed on, which is also the one the
// desktop looks keysyms up in. Waits a moment for a seat that gains its keyboard
// late. Linux only; the desktop is the one WAYLAND_DISPLAY names.
std::expected<std::string, std::string> read_desktop_keymap();

}  // namespace penwright
