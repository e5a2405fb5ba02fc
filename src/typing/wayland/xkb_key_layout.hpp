#pragma once

// What typing with a desktop's own keys needs of a compiled XKB keymap (the
// layout a Wayland desktop hands its clients): which key and level make each
// character, and which keys and modifier masks stand for Shift and AltGr.

#include <xkbcommon/xkbcommon.h>

#include <cstdint>

#include "typing/key_layout.hpp"

namespace penwright {

// A modifier of a KeyStroke as the keymap has it: the key that sets it (an XKB
// keycode) and the mask of real modifiers it sets, as wl_keyboard.modifiers and
// zwp_virtual_keyboard_v1.modifiers carry them. Both 0 where the keymap has none.
struct XkbModifier {
    std::uint32_t key = 0;
    std::uint32_t mask = 0;
};

struct XkbModifiers {
    XkbModifier shift;   // Shift_L
    XkbModifier level3;  // ISO_Level3_Shift (AltGr), usually Mod5

    // The real modifiers to hold for a stroke's MODIFIER_* flags.
    std::uint32_t mask_of(std::uint8_t modifiers) const;
};

XkbModifiers xkb_modifiers(xkb_keymap* keymap, xkb_layout_index_t layout);

// Every character and dead key at each level of each key of one layout (group)
// of the keymap that Shift and AltGr reach, keyed by XKB keycode. Only the keys
// of the typewriter block count (digits, letters, space and the keys between),
// and only levels reached without another modifier (Lock, Control, NumLock).
KeyLayout xkb_key_layout(xkb_keymap* keymap, xkb_layout_index_t layout);

// The key whose first level is `keysym` in the layout (Return, Tab, space), 0
// when there is none.
std::uint32_t xkb_key_of(xkb_keymap* keymap, xkb_layout_index_t layout, xkb_keysym_t keysym);

}  // namespace penwright
