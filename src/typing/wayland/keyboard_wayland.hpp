#pragma once

#include <expected>
#include <memory>
#include <string>

#include "typing/keyboard.hpp"

namespace penwright {

// A virtual keyboard of the Wayland desktop (zwp_virtual_keyboard_v1, offered by
// wlroots desktops), or why there is none. Its keys go where the desktop sends
// keyboard input: the window with the focus, whatever kind it is.
std::expected<std::unique_ptr<Keyboard>, std::string> open_virtual_keyboard();

}  // namespace penwright
