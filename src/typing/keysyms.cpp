#include "typing/keysyms.hpp"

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
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint32_t>(c);
    return unicode_keysym(c);
}

}  // namespace penwright
