// The virtual keyboard's keymap, read back with xkbcommon as a Wayland program
// reads it, and compiled with no include files at all, as the keymap must stand
// on its own whatever the desktop's XKB data.
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "typing/wayland/wayland_keymap.hpp"

namespace penwright {
namespace {

struct XkbFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
    void operator()(char* text) const { std::free(text); }
};

struct Keymap {
    std::unique_ptr<xkb_context, XkbFree> context{xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES)};
    std::unique_ptr<xkb_keymap, XkbFree> keymap;
    std::unique_ptr<xkb_state, XkbFree> state;

    explicit Keymap(const std::vector<std::uint32_t>& keysyms) {
        const std::string text = wayland_keymap_text(keysyms);
        keymap.reset(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (keymap) state.reset(xkb_state_new(keymap.get()));
    }

    std::string text_of(std::uint32_t keycode) const {
        char buf[16] = {};
        xkb_state_key_get_utf8(state.get(), keycode, buf, sizeof buf);
        return buf;
    }
};

TEST(WaylandKeymap, EachCharacterHasItsOwnKeycodeAndTypesItself) {
    const char* const characters[] = {"a", "A", "~", "é", "ÿ", "€", "ő", "中", "😀", "\r"};
    std::vector<std::uint32_t> keysyms{TAB_KEYSYM, RETURN_KEYSYM, SPACE_KEYSYM, SHIFT_L_KEYSYM};
    for (const char* c : characters) keysyms.push_back(character_keysym(decode_utf8(c).at(0)));
    const Keymap k(keysyms);
    ASSERT_TRUE(k.state) << wayland_keymap_text(keysyms);
    for (std::size_t i = 0; i < std::size(characters); ++i) {
        const auto code = static_cast<std::uint32_t>(KEYMAP_FIRST_KEYCODE + 4 + i);
        SCOPED_TRACE(characters[i]);
        EXPECT_EQ(k.text_of(code), characters[i]);
        EXPECT_EQ(xkb_state_key_get_one_sym(k.state.get(), code), keysyms[4 + i]);
    }
    EXPECT_EQ(xkb_state_key_get_one_sym(k.state.get(), KEYMAP_FIRST_KEYCODE), TAB_KEYSYM);
    EXPECT_EQ(xkb_state_key_get_one_sym(k.state.get(), KEYMAP_FIRST_KEYCODE + 1), RETURN_KEYSYM);
    EXPECT_EQ(k.text_of(KEYMAP_FIRST_KEYCODE + 2), " ");
}

// The program's Shift is the Shift modifier, and it changes no character: a
// line break with Shift reaches the window as Shift+Return, and a letter typed
// while it is down stays what it is.
TEST(WaylandKeymap, ShiftIsTheShiftModifierAndChangesNoCharacter) {
    const std::vector<std::uint32_t> keysyms{SHIFT_L_KEYSYM, character_keysym(U'a'), RETURN_KEYSYM};
    const Keymap k(keysyms);
    ASSERT_TRUE(k.state);
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(k.keymap.get(), XKB_MOD_NAME_SHIFT);
    ASSERT_NE(shift, XKB_MOD_INVALID);
    EXPECT_EQ(1u << shift, 1u) << "the mask the keyboard sends for Shift";
    xkb_state_update_mask(k.state.get(), 1u << shift, 0, 0, 0, 0, 0);
    EXPECT_EQ(k.text_of(KEYMAP_FIRST_KEYCODE + 1), "a");
    EXPECT_EQ(xkb_state_key_get_one_sym(k.state.get(), KEYMAP_FIRST_KEYCODE + 2), RETURN_KEYSYM);
}

// Unused slots stay without a key, and no keycode goes past the last one X11
// programs can take, however many keysyms are handed in.
TEST(WaylandKeymap, UnusedSlotsAndTheLastKeycode) {
    std::vector<std::uint32_t> keysyms(KEYMAP_SIZE + 10, 0);
    for (std::size_t i = 0; i < keysyms.size(); i += 2)
        keysyms[i] = character_keysym(0x4E00 + static_cast<char32_t>(i));
    const Keymap k(keysyms);
    ASSERT_TRUE(k.state);
    EXPECT_EQ(xkb_keymap_max_keycode(k.keymap.get()), KEYMAP_LAST_KEYCODE);
    EXPECT_EQ(xkb_state_key_get_one_sym(k.state.get(), KEYMAP_FIRST_KEYCODE + 1), XKB_KEY_NoSymbol);
    EXPECT_EQ(xkb_state_key_get_one_sym(k.state.get(), KEYMAP_LAST_KEYCODE - 1),
              keysyms[KEYMAP_LAST_KEYCODE - 1 - KEYMAP_FIRST_KEYCODE]);
}

// The keyboard tells its own keymap from the user's as the desktop hands it on:
// compiled and written out again.
TEST(WaylandKeymap, OwnKeymapIsKnownAsTheDesktopHandsItOn) {
    const auto handed_on = [](xkb_keymap* keymap) {
        const std::unique_ptr<char, XkbFree> text{xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)};
        return std::string(text.get());
    };
    const Keymap own({SHIFT_L_KEYSYM, character_keysym(U'a')});
    ASSERT_TRUE(own.keymap);
    EXPECT_TRUE(is_own_keymap(handed_on(own.keymap.get())));

    const std::unique_ptr<xkb_context, XkbFree> system{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    const xkb_rule_names names{"evdev", "pc105", "de", "", ""};
    const std::unique_ptr<xkb_keymap, XkbFree> users{
        xkb_keymap_new_from_names(system.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS)};
    ASSERT_TRUE(users);
    EXPECT_FALSE(is_own_keymap(handed_on(users.get())));
}

}  // namespace
}  // namespace penwright
