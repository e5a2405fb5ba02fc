#include "app/fonts.hpp"
#include "app/system_font.hpp"

#include <filesystem>
#include <system_error>

#include <imgui.h>

namespace penwright {

namespace {

// The scripts users write profiles and instructions in, plus the symbols the
// screens draw. The atlas keeps a pointer to this table, so it must outlive it.
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x024F,    // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,    // Greek
    0x0400, 0x052F,    // Cyrillic and its supplement
    0x1E00, 0x1EFF,    // Latin Extended Additional
    0x2000, 0x206F,    // General Punctuation (dashes, quotes, ellipsis)
    0x20A0, 0x20CF,    // currency signs
    0x2190, 0x21FF,    // arrows
    0x25A0, 0x25FF,    // geometric shapes: the status bullet
    0x2600, 0x27BF,    // symbols and dingbats: check mark, heart
    0x1F600, 0x1F64F,  // emoticons the font has
    0xFFFD, 0xFFFD,    // shown for glyphs the font lacks
    0,
};

const char* find_font_file() {
    for (const char* path : system_font_files()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return nullptr;
}

}  // namespace

bool load_fonts() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const char* path = find_font_file();
    if (path != nullptr && atlas.AddFontFromFileTTF(path, BODY_FONT_SIZE, nullptr, GLYPH_RANGES) != nullptr &&
        atlas.AddFontFromFileTTF(path, HEADING_FONT_SIZE, nullptr, GLYPH_RANGES) != nullptr) {
        return true;
    }
    atlas.Clear();
    atlas.AddFontDefault();
    return false;
}

ImFont* heading_font() {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    return atlas.Fonts.Size > 1 ? atlas.Fonts[1] : nullptr;
}

}  // namespace penwright
