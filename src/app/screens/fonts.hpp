#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/desktop/mapped_file.hpp"
#include "app/desktop/system_font.hpp"

namespace penwright {

// Sizes at a display scale of 1; fonts and spacing follow the monitor's scale.
inline constexpr float BODY_FONT_SIZE = 16.0f;
inline constexpr float HEADING_FONT_SIZE = 22.0f;

// The fonts of the current ImGui context. The atlas holds the glyphs of a fixed
// set of common characters (Latin, Greek, Cyrillic, punctuation, the screens'
// symbols) plus every other character that was noted, so a script costs only
// the glyphs in use. Noting a new character asks for a new build, which the
// window does between two frames. Font files are mapped, not read.
class FontAtlas {
public:
    using FontSearch = std::function<std::vector<FontFace>(const std::vector<char32_t>&)>;

    explicit FontAtlas(std::vector<FontFace> faces = system_font_faces(), FontSearch search = fonts_for_characters);

    // Remembers the characters of `utf8` that need glyphs.
    void note(std::string_view utf8);
    void set_scale(float scale);
    float scale() const { return scale_; }

    // True when a character or the scale changed since the last build.
    bool needs_build() const { return dirty_; }

    // Rebuilds the current context's atlas: the body font (first, so it is the
    // default) with the preferred fonts and any found for characters they lack
    // merged into it, then the heading font. Falls back to the built-in font when
    // no font file opens. The renderer must upload the texture afterwards.
    void build();

    // Characters noted that no font has; they show the fallback glyph.
    const std::vector<char32_t>& unavailable() const { return unavailable_; }

private:
    struct Source {
        FontFace face;
        std::optional<MappedFile> file;  // nothing when it could not be mapped or is no font
    };
    bool add_sources();
    void finish_body_font(ImFont& body);
    std::vector<char32_t> missing(const ImFont& body) const;

    std::vector<Source> sources_;
    FontSearch search_;
    std::vector<std::uint64_t> noted_;  // a bit per code point
    std::vector<char32_t> noted_list_;
    std::vector<char32_t> searched_;  // looked up already: never again
    std::vector<char32_t> unavailable_;
    std::vector<ImWchar> body_ranges_, extra_ranges_, heading_ranges_;
    float scale_ = 1.0f;
    bool dirty_ = true;
};

// The font headings use, or nullptr when only one font was loaded.
ImFont* heading_font();

// The display scale the fonts were built for: multiply fixed sizes by it.
float ui_scale();

// The dark theme with every size scaled for the display.
void apply_style(float scale);

// Whether the bytes start a TrueType or OpenType font, or a collection holding
// face `index`. The atlas would read past a broken file.
bool looks_like_font(std::span<const unsigned char> bytes, int index);

}  // namespace penwright
