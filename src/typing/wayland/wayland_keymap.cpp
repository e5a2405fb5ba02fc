#include "typing/wayland/wayland_keymap.hpp"

#include <algorithm>
#include <cstdio>

namespace penwright {
namespace {

// How a keymap of this program begins its keycodes, which the desktop keeps
// when it writes the keymap out again for its clients.
constexpr std::string_view OWN_KEYCODES = "xkb_keycodes \"penwright\"";

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

}  // namespace

bool is_own_keymap(std::string_view text) { return text.find(OWN_KEYCODES) != std::string_view::npos; }

std::string wayland_keymap_text(std::span<const std::uint32_t> keysyms) {
    const std::size_t count = std::min<std::size_t>(keysyms.size(), KEYMAP_SIZE);
    std::string keycodes, symbols, shift;
    for (std::size_t i = 0; i < count; ++i) {
        if (keysyms[i] == 0) continue;
        const std::string name = "<K" + std::to_string(KEYMAP_FIRST_KEYCODE + i) + ">";
        keycodes += "    " + name + " = " + std::to_string(KEYMAP_FIRST_KEYCODE + i) + ";\n";
        // Keysyms by number: every character has one (Unicode keysyms for all
        // outside Latin-1), while names exist only for some.
        symbols += "    key " + name + " { [ " + hex(keysyms[i]) + " ] };\n";
        if (keysyms[i] == SHIFT_L_KEYSYM) shift += "    modifier_map Shift { " + name + " };\n";
    }
    // One level only: no character depends on a modifier.
    return "xkb_keymap {\n" + std::string(OWN_KEYCODES) +
           " {\n"
           "    minimum = 8;\n"
           "    maximum = " +
           std::to_string(KEYMAP_LAST_KEYCODE) + ";\n" + keycodes +
           "};\n"
           "xkb_types \"penwright\" {\n"
           "    type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
           "};\n"
           "xkb_compatibility \"penwright\" {\n"
           "    interpret Shift_L { action = SetMods(modifiers = Shift); };\n"
           "};\n"
           "xkb_symbols \"penwright\" {\n" +
           symbols + shift +
           "};\n"
           "};\n";
}

}  // namespace penwright
