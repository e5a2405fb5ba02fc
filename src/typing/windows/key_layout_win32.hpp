#pragma once

// What the keys of a Windows keyboard layout make, read once per layout, and
// the keystrokes that type a character with them.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "typing/key_layout.hpp"

namespace penwright {

// AltGr as Windows layouts describe it (VkKeyScanEx's Ctrl and Alt): the two held
// together reach the third and fourth levels of a layout that has them.
inline constexpr std::uint8_t MODIFIERS_ALTGR = MODIFIER_CONTROL | MODIFIER_ALT;

// What one key makes at one level, as ToUnicodeEx tells it. A dead key is named
// by the character it makes on its own ('^', '´'); 0 is nothing.
struct KeyOutput {
    char32_t character = 0;
    bool dead = false;
};

// What a key makes at a level (modifiers of a KeyStroke).
using ReadKey = std::function<KeyOutput(std::uint32_t virtual_key, std::uint8_t modifiers)>;
// The key and level the system names for a character (VkKeyScanEx), if any.
using FindKey = std::function<std::optional<KeyStroke>(char32_t c)>;

// The combining mark a Windows dead key puts on the next letter, by the character
// the key is named by ('´': U+0301, '¨': U+0308, '^': U+0302).
std::optional<char32_t> dead_key_mark(char32_t accent);

struct Win32KeyLayout {
    KeyLayout keys;
    // The dead keys by the character they make alone, typed as the key and a space.
    std::unordered_map<char32_t, KeyStroke> dead_alone;
    // Keys whose first level is a lower-case letter: Caps Lock swaps their first
    // two levels.
    std::unordered_set<std::uint32_t> caps_keys;

    // The keystrokes that make `c`, as strokes_for finds them, or a dead key and a
    // space for the character the key makes alone. A character the levels read
    // did not show is asked of `find` once and remembered.
    std::vector<KeyStroke> strokes(char32_t c, const FindKey& find);
    // The distinct characters of the UTF-8 text that strokes() cannot make, in the
    // order they first appear; line breaks, tabs and spaces are always made.
    std::u32string missing(std::string_view text, const FindKey& find);
    // The stroke that makes the same character with Caps Lock on.
    KeyStroke under_caps_lock(KeyStroke stroke) const;

private:
    std::unordered_set<char32_t> asked_;
};

// The layout from what `read` tells of each of `virtual_keys` at its first four
// levels: none, Shift, AltGr and Shift+AltGr.
Win32KeyLayout read_key_layout(std::span<const std::uint32_t> virtual_keys, const ReadKey& read);

// The layout of `layout` from its keys (ToUnicodeEx), without touching the dead
// key the calling thread may have pending.
Win32KeyLayout read_key_layout(HKL layout);

// VkKeyScanEx on `layout`: keys with Shift and AltGr only.
FindKey find_key_of(HKL layout);

}  // namespace penwright
