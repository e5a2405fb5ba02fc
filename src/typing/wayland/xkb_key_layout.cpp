#include "typing/wayland/xkb_key_layout.hpp"

#include <bit>
#include <memory>
#include <optional>
#include <string_view>

#include "typing/keysyms.hpp"

namespace penwright {
namespace {

struct StateUnref {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

// A key's own index of the layout: a key with fewer layouts than the keymap
// wraps the index around, as XKB does by default.
std::optional<xkb_layout_index_t> key_layout(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout) {
    const xkb_layout_index_t count = xkb_keymap_num_layouts_for_key(keymap, key);
    if (count == 0) return std::nullopt;
    return layout % count;
}

// The one keysym at a level; none for an empty level or one that types several.
xkb_keysym_t level_keysym(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level) {
    const xkb_keysym_t* syms = nullptr;
    return xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms) == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

// A key of the typewriter block by its XKB name: the rows of digits and letters
// (<AE01>, <AD01>, ..., including the extra keys of ISO and Japanese boards) and
// the keys around them. Every keyboard has these, and every remote desktop's
// table; the keypad's depend on NumLock on the far side, and the keys that
// type "(" or "€" on their own (<I187>, <I443>) are on few keyboards and in no
// table, yet would win for needing no modifier.
bool is_typing_key(std::string_view name) {
    constexpr std::string_view ROWS = "BCDE";
    constexpr std::string_view DIGITS = "0123456789";
    if (name.size() == 4 && name[0] == 'A' && ROWS.contains(name[1]) && DIGITS.contains(name[2]) &&
        DIGITS.contains(name[3]))
        return true;
    return name == "TLDE" || name == "BKSL" || name == "LSGT" || name == "SPCE";
}

// A character that a key types as text: no control character (Return's keysym
// reads as a carriage return, BackSpace as U+0008).
bool is_text(char32_t c) { return c >= 0x20 && !(c >= 0x7f && c <= 0x9f); }

// The MODIFIER_* flags of the smallest of a level's modifier masks that holds
// only Shift and AltGr; none when every mask needs something else.
std::optional<std::uint8_t> level_modifiers(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                                            xkb_level_index_t level, const XkbModifiers& mods) {
    xkb_mod_mask_t masks[16];
    const std::size_t count = xkb_keymap_key_get_mods_for_level(keymap, key, layout, level, masks, std::size(masks));
    const xkb_mod_mask_t allowed = mods.shift.mask | mods.level3.mask;
    std::optional<xkb_mod_mask_t> best;
    for (std::size_t i = 0; i < count; ++i) {
        if ((masks[i] & ~allowed) != 0) continue;
        if (!best || std::popcount(masks[i]) < std::popcount(*best)) best = masks[i];
    }
    if (!best) return std::nullopt;
    std::uint8_t flags = 0;
    if ((*best & mods.shift.mask) != 0) flags |= MODIFIER_SHIFT;
    if ((*best & mods.level3.mask) != 0) flags |= MODIFIER_LEVEL3;
    return flags;
}

}  // namespace

std::uint32_t XkbModifiers::mask_of(std::uint8_t modifiers) const {
    return ((modifiers & MODIFIER_SHIFT) != 0 ? shift.mask : 0) |
           ((modifiers & MODIFIER_LEVEL3) != 0 ? level3.mask : 0);
}

std::uint32_t xkb_key_of(xkb_keymap* keymap, xkb_layout_index_t layout, xkb_keysym_t keysym) {
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        const auto own = key_layout(keymap, key, layout);
        if (own && level_keysym(keymap, key, *own, 0) == keysym) return key;
    }
    return 0;
}

XkbModifiers xkb_modifiers(xkb_keymap* keymap, xkb_layout_index_t layout) {
    XkbModifiers mods;
    if (const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT); shift != XKB_MOD_INVALID) {
        mods.shift.key = xkb_key_of(keymap, layout, XKB_KEY_Shift_L);
        if (mods.shift.key != 0) mods.shift.mask = xkb_mod_mask_t{1} << shift;
    }
    // AltGr is the right Alt key where the layout puts ISO_Level3_Shift there;
    // layouts also bind it to a key no keyboard has (<LVL3>), which a remote
    // desktop would pass on as nothing.
    const xkb_keycode_t ralt = xkb_keymap_key_by_name(keymap, "RALT");
    const auto ralt_layout = ralt == XKB_KEYCODE_INVALID ? std::nullopt : key_layout(keymap, ralt, layout);
    mods.level3.key = ralt_layout && level_keysym(keymap, ralt, *ralt_layout, 0) == XKB_KEY_ISO_Level3_Shift
                          ? ralt
                          : xkb_key_of(keymap, layout, XKB_KEY_ISO_Level3_Shift);
    if (mods.level3.key != 0) {
        // Which real modifier LevelThree is, as pressing the key shows it.
        const std::unique_ptr<xkb_state, StateUnref> state{xkb_state_new(keymap)};
        if (state) {
            xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layout);
            xkb_state_update_key(state.get(), mods.level3.key, XKB_KEY_DOWN);
            mods.level3.mask = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED) & ~mods.shift.mask;
        }
        if (mods.level3.mask == 0) mods.level3.key = 0;
    }
    return mods;
}

KeyLayout xkb_key_layout(xkb_keymap* keymap, xkb_layout_index_t layout) {
    const XkbModifiers mods = xkb_modifiers(keymap, layout);
    KeyLayout keys;
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        const char* name = xkb_keymap_key_get_name(keymap, key);
        const auto own = key_layout(keymap, key, layout);
        if (!own || name == nullptr || !is_typing_key(name)) continue;
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, *own);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t sym = level_keysym(keymap, key, *own, level);
            if (sym == XKB_KEY_NoSymbol) continue;
            const auto modifiers = level_modifiers(keymap, key, *own, level, mods);
            if (!modifiers) continue;
            const KeyStroke stroke{key, *modifiers};
            if (const char32_t mark = dead_key_mark(sym); mark != 0) {
                keys.add_dead(mark, stroke);
            } else if (const char32_t c = xkb_keysym_to_utf32(sym); is_text(c)) {
                keys.add(c, stroke);
            }
        }
    }
    return keys;
}

}  // namespace penwright
