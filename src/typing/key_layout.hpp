#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace penwright {

// The modifiers held around a key so that it makes the character of its level.
enum KeyModifier : std::uint8_t {
    MODIFIER_SHIFT = 1,
    MODIFIER_LEVEL3 = 2,   // AltGr (ISO_Level3_Shift)
    MODIFIER_CONTROL = 4,  // on Windows, Ctrl+Alt stands for AltGr where the layout says so
    MODIFIER_ALT = 8,
};

// One key of the keyboard pressed with its modifiers. `key` is the system's
// number for the key: an X11/XKB keycode, a Windows virtual key.
struct KeyStroke {
    std::uint32_t key = 0;
    std::uint8_t modifiers = 0;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// What the keys of a keyboard layout make, as far as typing cares.
struct KeyLayout {
    // Each character a key makes at one of its levels; where several do, the one
    // with the fewest modifiers.
    std::unordered_map<char32_t, KeyStroke> characters;
    // Dead keys by the combining mark they put on the next character
    // (U+0301 for a dead acute).
    std::unordered_map<char32_t, KeyStroke> dead_keys;

    // Notes a key's character unless one with fewer modifiers makes it already.
    void add(char32_t c, KeyStroke stroke);
    void add_dead(char32_t mark, KeyStroke stroke);
};

// The keystrokes that make `c` on the layout, the way a person types it: its own
// key, or a dead key and then the base letter (or the space after a dead key,
// for an accent that stands alone: "^" on a German keyboard). Empty when the
// layout cannot make it.
std::vector<KeyStroke> strokes_for(const KeyLayout& layout, char32_t c);

// The distinct characters of the UTF-8 text that the layout cannot make, in the
// order they first appear. Line breaks, tabs and spaces go as keys of their own
// and always count as made.
std::u32string missing_characters(const KeyLayout& layout, std::string_view text);

// A key of the typewriter block by its XKB name: the rows of digits and letters
// (<AE01>, <AD01>, ..., including the extra keys of ISO and Japanese boards) and
// the keys around them. Every keyboard has these, and every remote desktop's
// table; the keypad's depend on Num Lock on the far side, and the keys that
// type "(" or "€" on their own (<I187>, <I443>) are on few keyboards and in no
// viewer's table, yet would win for needing no modifier.
bool is_typewriter_key(std::string_view xkb_key_name);

// An accented letter as its base and the one combining mark a dead key adds to it
// (é: e and U+0301); nothing for any other character.
struct AccentParts {
    char32_t base = 0;
    char32_t mark = 0;
};
std::optional<AccentParts> accent_parts(char32_t c);

// The accent a dead key makes on its own, followed by a space (U+0302: "^").
std::optional<char32_t> spacing_accent(char32_t mark);
// The combining mark of a spacing accent ("^": U+0302), as Windows names a dead
// key by the character it makes on its own.
std::optional<char32_t> mark_of_spacing_accent(char32_t accent);

}  // namespace penwright
