// The keys of real layouts as typing finds them: keymaps compiled from rule
// names with the system's XKB data, as a desktop compiles the user's layout,
// then written out and read back without include files, as a Wayland client
// gets them from the desktop.
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "typing/key_layout.hpp"
#include "typing/wayland/xkb_key_layout.hpp"

namespace penwright {
namespace {

struct XkbFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(char* text) const { std::free(text); }
};

// The layout's keymap as the desktop hands it to its clients.
class HandedKeymap {
public:
    explicit HandedKeymap(const char* layout) {
        const std::unique_ptr<xkb_context, XkbFree> system{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        const std::unique_ptr<xkb_keymap, XkbFree> compiled{
            xkb_keymap_new_from_names(system.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS)};
        if (!compiled) return;
        const std::unique_ptr<char, XkbFree> text{xkb_keymap_get_as_string(compiled.get(), XKB_KEYMAP_FORMAT_TEXT_V1)};
        keymap_.reset(xkb_keymap_new_from_string(context_.get(), text.get(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    xkb_keymap* get() const { return keymap_.get(); }
    // The keycode of a key by its XKB name ("AD03": the third letter key of the top row).
    std::uint32_t key(const char* name) const { return xkb_keymap_key_by_name(keymap_.get(), name); }

private:
    std::unique_ptr<xkb_context, XkbFree> context_{xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES)};
    std::unique_ptr<xkb_keymap, XkbFree> keymap_;
};

constexpr std::uint8_t SHIFT = MODIFIER_SHIFT;
constexpr std::uint8_t ALTGR = MODIFIER_LEVEL3;

struct Stroke {
    const char* key;
    std::uint8_t modifiers;
};

TEST(XkbKeyLayout, CharactersOfRealLayoutsAsStrokes) {
    const struct {
        const char* layout;
        const char* character;
        std::vector<Stroke> strokes;  // empty: the layout cannot make it
    } cases[] = {
        {"us", "a", {{"AC01", 0}}},
        {"us", "A", {{"AC01", SHIFT}}},
        {"us", "@", {{"AE02", SHIFT}}},
        {"us", "é", {}},
        {"us", "€", {}},
        {"de", "z", {{"AD06", 0}}},
        {"de", "ß", {{"AE11", 0}}},
        {"de", "€", {{"AD03", ALTGR}}},
        {"de", "@", {{"AD01", ALTGR}}},
        {"de", "{", {{"AE07", ALTGR}}},
        // A dead key, then the letter; alone, then a space.
        {"de", "â", {{"TLDE", 0}, {"AC01", 0}}},
        {"de", "Â", {{"TLDE", 0}, {"AC01", SHIFT}}},
        {"de", "^", {{"TLDE", 0}, {"SPCE", 0}}},
        {"de", "é", {{"AE12", 0}, {"AD03", 0}}},
        {"de", "`", {{"AE12", SHIFT}, {"SPCE", 0}}},
        {"de", "中", {}},
        {"fr", "é", {{"AE02", 0}}},
        {"fr", "ç", {{"AE09", 0}}},
        {"fr", "a", {{"AD01", 0}}},
        {"fr", "@", {{"AE10", ALTGR}}},
        {"fr", "€", {{"AD03", ALTGR}}},
        {"fr", "^", {{"AE09", ALTGR}}},  // a key of its own on fr, so no dead key
        {"fr", "ê", {{"AD11", 0}, {"AD03", 0}}},
        {"fr", "ë", {{"AD11", SHIFT}, {"AD03", 0}}},
        {"fr", "1", {{"AE01", SHIFT}}},  // never the keypad's, whatever NumLock says
    };
    std::map<std::string, std::pair<std::unique_ptr<HandedKeymap>, KeyLayout>> layouts;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.character);
        auto& [keymap, layout] = layouts[c.layout];
        if (!keymap) {
            keymap = std::make_unique<HandedKeymap>(c.layout);
            ASSERT_NE(keymap->get(), nullptr);
            layout = xkb_key_layout(keymap->get(), 0);
        }
        std::vector<KeyStroke> expected;
        for (const Stroke& s : c.strokes) expected.push_back({keymap->key(s.key), s.modifiers});
        EXPECT_EQ(strokes_for(layout, decode_utf8(c.character).at(0)), expected);
    }
}

TEST(XkbKeyLayout, WhatEachLayoutLacks) {
    const std::string text = "Grüße, façade: 5 € @ {x} â ë ñ 中😀";
    const struct {
        const char* layout;
        const char* missing;
    } cases[] = {
        {"us", "üßç€âëñ中😀"},
        {"de", "ñ中😀"},  // ç: the dead cedilla (AltGr+´), then c
        {"fr", "ñ中😀"},  // ü: the dead diaeresis (Shift+^), then u
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const HandedKeymap keymap(c.layout);
        ASSERT_NE(keymap.get(), nullptr);
        const std::u32string missing = missing_characters(xkb_key_layout(keymap.get(), 0), text);
        EXPECT_EQ(encode_utf8(std::vector<char32_t>(missing.begin(), missing.end())), c.missing);
    }
}

// Shift and AltGr as keys a remote desktop passes on (the left Shift, the right
// Alt) and as the real modifiers a Wayland client's state takes.
TEST(XkbKeyLayout, ShiftAndAltGrKeysAndMasks) {
    for (const char* layout : {"de", "fr"}) {
        SCOPED_TRACE(layout);
        const HandedKeymap keymap(layout);
        ASSERT_NE(keymap.get(), nullptr);
        const XkbModifiers mods = xkb_modifiers(keymap.get(), 0);
        EXPECT_EQ(mods.shift.key, keymap.key("LFSH"));
        EXPECT_EQ(mods.shift.mask, 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT));
        EXPECT_EQ(mods.level3.key, keymap.key("RALT"));
        EXPECT_EQ(mods.level3.mask, 1u << xkb_keymap_mod_get_index(keymap.get(), "Mod5"));
        EXPECT_EQ(mods.mask_of(MODIFIER_SHIFT | MODIFIER_LEVEL3), mods.shift.mask | mods.level3.mask);
        EXPECT_EQ(xkb_key_of(keymap.get(), 0, XKB_KEY_Return), keymap.key("RTRN"));
    }
}

}  // namespace
}  // namespace penwright
