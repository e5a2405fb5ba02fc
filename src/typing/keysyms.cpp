/*
 * Maps named keys and characters to keysym numbers, and dead-key keysyms to combining marks, by
 * fixed arithmetic and one table.
 */
#include "typing/keysyms.hpp"

#include <iterator>

namespace penwright {

std::uint32_t key_keysym(Key key) {
    switch (key) {
        case Key::Tab: return TAB_KEYSYM;
        case Key::Return: return RETURN_KEYSYM;
        case Key::Space: return SPACE_KEYSYM;
        case Key::Shift: return SHIFT_L_KEYSYM;
    }
    return 0;
}

std::uint32_t unicode_keysym(char32_t c) { return 0x01000000u | static_cast<std::uint32_t>(c); }

std::uint32_t character_keysym(char32_t c) {
    // The gap from 0x7F to 0x9F holds control characters, which take the Unicode form: U+0085
    // becomes 0x01000085, while U+00E9 stays 0xE9.
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint32_t>(c);
    return unicode_keysym(c);
}

char32_t dead_key_mark(std::uint32_t keysym) {
    // dead_grave (0xfe50) to dead_ogonek (0xfe5c), in keysym order.
    constexpr char32_t MARKS[] = {U'\u0300', U'\u0301', U'\u0302', U'\u0303', U'\u0304', U'\u0306', U'\u0307',
                                  U'\u0308', U'\u030A', U'\u030B', U'\u030C', U'\u0327', U'\u0328'};
    // Checked before the unsigned subtraction below; 0xfe51 passes and gives index 1, U+0301.
    if (keysym < 0xfe50 || keysym >= 0xfe50 + std::size(MARKS)) return 0;
    return MARKS[keysym - 0xfe50];
}

}  // namespace penwright
