#pragma once

#include <cstdint>

#include "typing/keyboard.hpp"

namespace penwright {

// Keysyms are X11's numbers for what a key types; Wayland keymaps and the
// remote-desktop portal use the same numbers.
inline constexpr std::uint32_t TAB_KEYSYM = 0xff09;
inline constexpr std::uint32_t RETURN_KEYSYM = 0xff0d;
inline constexpr std::uint32_t SPACE_KEYSYM = 0x20;
inline constexpr std::uint32_t SHIFT_L_KEYSYM = 0xffe1;

// The keysym of a named key.
std::uint32_t key_keysym(Key key);

// The Unicode keysym of a character, which every X11 and XKB program reads back
// as that character.
std::uint32_t unicode_keysym(char32_t c);

// The keysym a keymap of our own binds a character to: Latin-1 keysyms are their
// code points, every other character has its Unicode keysym. Control characters
// get the Unicode one too, so a carriage return is U+000D and not the Return key.
std::uint32_t character_keysym(char32_t c);

// The combining mark a dead key's keysym puts on the next character (dead_acute:
// U+0301), 0 for any other keysym.
char32_t dead_key_mark(std::uint32_t keysym);

}  // namespace penwright
