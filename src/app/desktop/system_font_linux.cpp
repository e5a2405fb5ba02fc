#include "app/desktop/system_font.hpp"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <fontconfig/fontconfig.h>

namespace penwright {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct CharSetDeleter {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// A configuration of our own for each look-up, released afterwards: the
// library's global one would stay allocated until the process ends. Both
// look-ups are rare (start-up, and characters no preferred font has).
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;
Config load_config() { return Config{FcInitLoadConfigAndFonts()}; }

std::optional<FontFace> face_of(const FcPattern* font) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return std::nullopt;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return FontFace{reinterpret_cast<const char*>(file), index};
}

// Outline fonts only: the atlas rasterises outlines, so colour-bitmap emoji
// fonts draw nothing.
bool is_outline_font(const FcPattern* font) {
    FcBool outline = FcFalse;
    FcBool color = FcFalse;
    FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
    FcPatternGetBool(font, FC_COLOR, 0, &color);
    return outline == FcTrue && color != FcTrue;
}

// The regular face of an installed family, matched by name exactly (fontconfig
// would otherwise substitute any font for a missing family).
std::optional<FontFace> family_face(FcConfig* config, const char* family) {
    const Pattern pattern{FcPatternCreate()};
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern match{FcFontMatch(config, pattern.get(), &result)};
    if (!match || result != FcResultMatch || !is_outline_font(match.get())) return std::nullopt;
    for (int i = 0;; ++i) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match.get(), FC_FAMILY, i, &name) != FcResultMatch) return std::nullopt;
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) return face_of(match.get());
    }
}

constexpr const char* DEFAULT_FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace

std::vector<FontFace> system_font_faces() {
    static constexpr const char* families[] = {
        "DejaVu Sans",          // Latin, Greek, Cyrillic, Arabic, Hebrew, symbols
        "Noto Sans CJK SC",     // Chinese, Japanese, Korean
        "Droid Sans Fallback",  // the same where Noto is not installed
        "Noto Sans",            // more alphabets
        "Symbola",              // emoji in outline
        "Noto Emoji",
    };
    std::vector<FontFace> faces;
    if (const Config config = load_config()) {
        for (const char* family : families) {
            std::optional<FontFace> face = family_face(config.get(), family);
            if (face && std::find(faces.begin(), faces.end(), *face) == faces.end()) faces.push_back(*face);
        }
    }
    if (faces.empty() && ::access(DEFAULT_FONT_FILE, R_OK) == 0) faces.push_back({DEFAULT_FONT_FILE, 0});
    return faces;
}

std::vector<FontFace> fonts_for_characters(const std::vector<char32_t>& characters) {
    if (characters.empty()) return {};
    const Config config = load_config();
    if (!config) return {};
    const std::unique_ptr<FcCharSet, CharSetDeleter> wanted{FcCharSetCreate()};
    for (const char32_t c : characters) FcCharSetAddChar(wanted.get(), static_cast<FcChar32>(c));
    const Pattern pattern{FcPatternCreate()};
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcFontSet, FontSetDeleter> fonts{
        FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result)};
    if (!fonts) return {};

    // Greedily: each font that has a character no earlier pick has.
    std::vector<char32_t> left = characters;
    std::vector<FontFace> faces;
    for (int i = 0; i < fonts->nfont && !left.empty(); ++i) {
        const FcPattern* font = fonts->fonts[i];
        FcCharSet* has = nullptr;
        if (!is_outline_font(font) || FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
            has == nullptr) {
            continue;
        }
        const auto covered = std::remove_if(left.begin(), left.end(), [has](char32_t c) {
            return FcCharSetHasChar(has, static_cast<FcChar32>(c)) == FcTrue;
        });
        if (covered == left.end()) continue;
        left.erase(covered, left.end());
        if (std::optional<FontFace> face = face_of(font)) faces.push_back(*std::move(face));
    }
    return faces;
}

}  // namespace penwright
