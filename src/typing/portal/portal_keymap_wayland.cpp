/*
 * Compiles the desktop's keymap text with xkbcommon and gathers its keysyms into one set. The set
 * keeps no key, layout or level, so it answers whether a character can be made, not how. A failure
 * at any step returns words instead of a partial set.
 */
#include <memory>

#include <xkbcommon/xkbcommon.h>

#include "typing/desktop_keymap.hpp"
#include "typing/portal/portal_layout.hpp"

namespace penwright {
namespace {

// The deleters give back the one reference each unique_ptr holds, on the early returns too.
struct ContextUnref {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

}  // namespace

std::expected<KeysymSet, std::string> read_desktop_keysyms() {
    const auto text = read_desktop_keymap();
    if (!text) return std::unexpected(text.error());
    const std::unique_ptr<xkb_context, ContextUnref> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    if (!context) return std::unexpected(std::string("cannot read keyboard layouts (xkbcommon)"));
    const std::unique_ptr<xkb_keymap, KeymapUnref> keymap{xkb_keymap_new_from_string(
        context.get(), text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)};
    if (!keymap) return std::unexpected(std::string("the desktop's keyboard layout could not be read"));
    KeysymSet keysyms;
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap.get());
    // The range may have gaps; an unused keycode reports no layouts and adds nothing.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap.get()); key <= last; ++key) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap.get(), key);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap.get(), key, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                // syms points into the keymap's own memory, so nothing is freed here; n is 0 for
                // an empty level.
                const int n = xkb_keymap_key_get_syms_by_level(keymap.get(), key, layout, level, &syms);
                for (int i = 0; i < n; ++i) keysyms.insert(syms[i]);
            }
        }
    }
    return keysyms;
}

}  // namespace penwright
