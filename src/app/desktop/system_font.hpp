#pragma once

#include <filesystem>
#include <vector>

namespace penwright {

// One face of a font file; `index` picks the face inside a collection (.ttc).
struct FontFace {
    std::filesystem::path path;
    int index = 0;
    friend bool operator==(const FontFace&, const FontFace&) = default;
};

// The installed fonts the screens draw with, in order of preference: the main
// font (Latin, Greek, Cyrillic, Arabic, Hebrew) first, then fallbacks for the
// scripts it lacks (Chinese, Japanese, Korean, Indic, symbols and emoji).
// Only files that exist are listed; the list is empty when none does.
std::vector<FontFace> system_font_faces();

// Fonts for characters that none of the preferred fonts has, best first, each
// having at least one of `characters`; empty where the system offers no search
// by character or no font has any of them. One search for all of them, so a
// script that no installed font has costs one look-up, not one per character.
std::vector<FontFace> fonts_for_characters(const std::vector<char32_t>& characters);

}  // namespace penwright
