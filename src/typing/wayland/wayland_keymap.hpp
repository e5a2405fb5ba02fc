#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "typing/keysyms.hpp"

namespace penwright {

// The keycodes a keymap of the virtual keyboard gives out. XKB keycode 8 is
// evdev's reserved code 0, and X11 programs (XWayland) cannot take a keymap with
// codes above 255, should the desktop pass ours on to them.
inline constexpr std::uint32_t KEYMAP_FIRST_KEYCODE = 9;
inline constexpr std::uint32_t KEYMAP_LAST_KEYCODE = 255;
inline constexpr std::uint32_t KEYMAP_SIZE = KEYMAP_LAST_KEYCODE - KEYMAP_FIRST_KEYCODE + 1;

// A complete XKB keymap in text form, needing no include files, in which XKB
// keycode KEYMAP_FIRST_KEYCODE + i types keysyms[i] on its only level (0: the
// keycode is unused), and Shift_L is the Shift modifier. At most KEYMAP_SIZE
// keysyms are used.
std::string wayland_keymap_text(std::span<const std::uint32_t> keysyms);

// Whether an XKB keymap's text is one that wayland_keymap_text made, also as a
// desktop hands it on to its clients (compiled and written out again: the
// section names stay).
bool is_own_keymap(std::string_view text);

}  // namespace penwright
