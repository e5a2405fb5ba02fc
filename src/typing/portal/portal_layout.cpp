#include "typing/portal/portal_layout.hpp"

#include <xkbcommon/xkbcommon.h>

#include "common/utf8.hpp"
#include "typing/keysyms.hpp"

namespace penwright {

std::uint32_t keysym_for_character(char32_t c) { return xkb_utf32_to_keysym(static_cast<std::uint32_t>(c)); }

std::u32string untypeable_characters(std::string_view text, const KeysymSet& layout) {
    std::u32string missing;
    for (const char32_t c : decode_utf8(text)) {
        if (c == U'\n' || c == U'\t' || c == U' ') continue;
        // A layout may hold a character by its Unicode keysym even where a legacy one exists.
        if (layout.contains(keysym_for_character(c)) || layout.contains(unicode_keysym(c))) continue;
        if (missing.find(c) == std::u32string::npos) missing.push_back(c);
    }
    return missing;
}

}  // namespace penwright
