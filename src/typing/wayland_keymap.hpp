#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace penwright {

// The keycodes a keymap of the virtual keyboard gives out. XKB keycode 8 is
// evdev's reserved code 0, and X11 programs (XWayland) cannot take a keymap with
// codes above 255, should the desktop pass ours on to them.
inline constexpr std::uint32_t KEYMAP_FIRST_KEYCODE = 9;
inline constexpr std::uint32_t KEYMAP_LAST_KEYCODE = 255;
inline constexpr std::uint32_t KEYMAP_SIZE = KEYMAP_LAST_KEYCODE - KEYMAP_FIRST_KEYCODE + 1;

inline constexpr std::uint32_t TAB_KEYSYM = 0xff09;
inline constexpr std::uint32_t RETURN_KEYSYM = 0xff0d;
inline constexpr std::uint32_t SPACE_KEYSYM = 0x20;
inline constexpr std::uint32_t SHIFT_L_KEYSYM = 0xffe1;

// The keysym that types a character, as X11 has them: Latin-1 keysyms are their
// code points, every other character has its Unicode keysym. Control characters
// get the Unicode one too, so a carriage return is U+000D and not the Return key.
constexpr std::uint32_t character_keysym(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint32_t>(c);
    return 0x01000000u | static_cast<std::uint32_t>(c);
}

// A complete XKB keymap in text form, needing no include files, in which XKB
// keycode KEYMAP_FIRST_KEYCODE + i types keysyms[i] on its only level (0: the
// keycode is unused), and Shift_L is the Shift modifier. At most KEYMAP_SIZE
// keysyms are used.
std::string wayland_keymap_text(std::span<const std::uint32_t> keysyms);

}  // namespace penwright
