// The keysyms our own keymaps (X11's spare keycodes, the Wayland virtual
// keyboard) bind characters and named keys to, and xkbcommon reading the
// characters back from them as a receiving window would.
#include <xkbcommon/xkbcommon.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "typing/keysyms.hpp"

namespace penwright {
namespace {

struct CharacterCase {
    const char* name;
    char32_t character;
    std::uint32_t keysym;
};

constexpr CharacterCase CHARACTER_CASES[] = {
    {"space is the first of ASCII", U' ', 0x20},
    {"ASCII letter", U'a', 0x61},
    {"tilde is the last of ASCII", U'~', 0x7e},
    {"delete is a control character", U'\x7f', 0x0100007f},
    {"C1 control", U'\u0080', 0x01000080},
    {"no-break space is the first of Latin-1", U'\u00a0', 0xa0},
    {"Latin-1 letter", U'\u00e9', 0xe9},
    {"y with diaeresis is the last of Latin-1", U'\u00ff', 0xff},
    {"first beyond Latin-1", U'\u0100', 0x01000100},
    {"Cyrillic letter has no legacy keysym here", U'\u0448', 0x01000448},
    {"euro sign", U'\u20ac', 0x010020ac},
    {"outside the basic plane", U'\U0001F600', 0x0101F600},
    {"line feed is not the Return key", U'\n', 0x0100000a},
    {"carriage return is not the Return key", U'\r', 0x0100000d},
    {"tab character is not the Tab key", U'\t', 0x01000009},
};

TEST(CharacterKeysym, Table) {
    for (const CharacterCase& c : CHARACTER_CASES) {
        EXPECT_EQ(character_keysym(c.character), c.keysym) << c.name;
        EXPECT_EQ(unicode_keysym(c.character), 0x01000000u + static_cast<std::uint32_t>(c.character)) << c.name;
    }
}

// What a window types for the keysym is the character again, for every
// printable one in the table.
TEST(CharacterKeysym, ReadsBackAsTheCharacter) {
    for (const CharacterCase& c : CHARACTER_CASES) {
        if (c.character < 0x20 || (c.character >= 0x7f && c.character < 0xa0)) continue;
        EXPECT_EQ(xkb_keysym_to_utf32(character_keysym(c.character)), static_cast<std::uint32_t>(c.character))
            << c.name;
    }
}

TEST(KeyKeysym, NamedKeysAreXkbsOwn) {
    const struct {
        Key key;
        const char* xkb_name;
    } cases[] = {{Key::Tab, "Tab"}, {Key::Return, "Return"}, {Key::Space, "space"}, {Key::Shift, "Shift_L"}};
    for (const auto& c : cases)
        EXPECT_EQ(key_keysym(c.key), xkb_keysym_from_name(c.xkb_name, XKB_KEYSYM_NO_FLAGS)) << c.xkb_name;
}

}  // namespace
}  // namespace penwright
