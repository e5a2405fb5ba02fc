#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>

namespace penwright {

// Keysyms (X11/XKB numbers), as a keyboard layout holds them.
using KeysymSet = std::unordered_set<std::uint32_t>;

// The keysym a desktop is asked for to type `c`: the legacy keysym where one
// exists (é is eacute, ш is Cyrillic_sha), else the Unicode keysym. Unlike
// character_keysym this is looked up in the user's own layout, which holds
// letters by their legacy keysyms.
std::uint32_t keysym_for_character(char32_t c);

// The distinct characters of the UTF-8 `text` that no key of a layout holding
// `layout` types, in the order they first appear. A desktop that types through
// its layout drops those silently. Line breaks, tabs and spaces go as keys of
// their own and always count as typeable.
std::u32string untypeable_characters(std::string_view text, const KeysymSet& layout);

// Every keysym at any level of any key in any layout of the keymap that the
// Wayland desktop hands its clients, which is the one it looks keysyms up in.
std::expected<KeysymSet, std::string> read_desktop_keysyms();

}  // namespace penwright
