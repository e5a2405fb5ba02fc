#include "app/screens/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/screens/imgui_internals.hpp"
#include "common/utf8.hpp"

namespace penwright {

namespace {

// Always in the atlas: what the program's own texts and most profiles use.
constexpr ImWchar COMMON_RANGES[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x2000, 0x206F,  // General Punctuation (dashes, quotes, ellipsis)
    0x20A0, 0x20CF,  // currency signs
    0x2190, 0x21FF,  // arrows
    0x25CF, 0x25CF,  // the status bullet
    0x2713, 0x2713,  // check mark
    0x2764, 0x2764,  // heart
    0xFFFD, 0xFFFD,  // shown for glyphs no font has
};

bool common(char32_t c) {
    for (std::size_t i = 0; i < std::size(COMMON_RANGES); i += 2) {
        if (c >= COMMON_RANGES[i] && c <= COMMON_RANGES[i + 1]) return true;
    }
    return false;
}

// Characters that take no room and have no glyph of their own in most fonts:
// joiners, variation selectors (the emoji presentation selector follows many
// symbols), tags. Without a glyph they would show the fallback box.
bool invisible(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF || (c >= 0xE0000 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Ranges for ImGui: pairs of first and last code point, ending with 0.
void append_runs(std::vector<ImWchar>& ranges, const std::vector<char32_t>& sorted) {
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        ranges.push_back(static_cast<ImWchar>(sorted[i]));
        ranges.push_back(static_cast<ImWchar>(sorted[j]));
        i = j + 1;
    }
}

std::uint32_t read_u32(std::span<const unsigned char> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

bool font_signature(std::uint32_t tag) {
    return tag == 0x00010000u || tag == 0x4F54544Fu /* OTTO */ || tag == 0x74727565u /* true */;
}

ImFontConfig font_config(int index, bool merge) {
    ImFontConfig cfg;
    cfg.FontNo = index;
    cfg.MergeMode = merge;
    // Twofold horizontal oversampling instead of the toolkit's threefold: text
    // looks the same at these sizes, and the atlas, which holds thousands of
    // glyphs once CJK text is shown, is a third smaller.
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    return cfg;
}

// AddFontFromMemoryTTF copies data the atlas does not own: megabytes per font
// at every build. A mapped file is handed over as it is, and only the pages
// the glyphs need are read.
ImFont* add_mapped_font(ImFontAtlas& atlas, std::span<const unsigned char> bytes, float size, ImFontConfig cfg,
                        const ImWchar* ranges) {
    cfg.SizePixels = size;
    cfg.GlyphRanges = ranges;
    return add_font_in_place(atlas, bytes, cfg);
}

}  // namespace

bool looks_like_font(std::span<const unsigned char> bytes, int index) {
    if (bytes.size() < 12 || index < 0) return false;
    const std::uint32_t tag = read_u32(bytes, 0);
    if (tag != 0x74746366u /* ttcf */) return index == 0 && font_signature(tag);
    const std::uint32_t count = read_u32(bytes, 8);
    const std::size_t entry = 12 + 4 * static_cast<std::size_t>(index);
    if (static_cast<std::uint32_t>(index) >= count || entry + 4 > bytes.size()) return false;
    const std::uint32_t offset = read_u32(bytes, entry);
    return offset <= bytes.size() - 4 && font_signature(read_u32(bytes, offset));
}

FontAtlas::FontAtlas(std::vector<FontFace> faces, FontSearch search) : search_(std::move(search)) {
    for (FontFace& face : faces) sources_.push_back({std::move(face), std::nullopt});
}

void FontAtlas::note(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {  // ASCII is always there
            ++pos;
            continue;
        }
        const char32_t c = next_code_point(utf8, pos);
        const std::size_t word = c >> 6;
        const std::uint64_t bit = std::uint64_t{1} << (c & 63);
        if (word < noted_.size() && (noted_[word] & bit) != 0) continue;
        if (word >= noted_.size()) noted_.resize(word + 1);
        noted_[word] |= bit;
        noted_list_.push_back(c);
        if (!common(c)) dirty_ = true;
    }
}

void FontAtlas::set_scale(float scale) {
    scale = std::clamp(scale, 0.5f, 4.0f);
    if (scale == scale_) return;
    scale_ = scale;
    dirty_ = true;
}

// Maps the sources not tried yet; drops those that are no font.
bool FontAtlas::add_sources() {
    bool any = false;
    for (Source& s : sources_) {
        if (!s.file) {
            s.file = MappedFile::open(s.face.path);
            if (s.file && !looks_like_font(s.file->bytes(), s.face.index)) s.file.reset();
        }
        any = any || s.file.has_value();
    }
    return any;
}

std::vector<char32_t> FontAtlas::missing(const ImFont& body) const {
    std::vector<char32_t> out;
    for (const char32_t c : noted_list_) {
        if (!invisible(c) && body.FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) out.push_back(c);
    }
    return out;
}

// Zero-width glyphs for the invisible characters no font has.
void FontAtlas::finish_body_font(ImFont& body) {
    bool added = false;
    for (const char32_t c : noted_list_) {
        if (invisible(c) && body.FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
            body.AddGlyph(nullptr, static_cast<ImWchar>(c), 0, 0, 0, 0, 0, 0, 0, 0, 0);
            added = true;
        }
    }
    if (added) body.BuildLookupTable();
}

void FontAtlas::build() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::vector<char32_t> sorted = noted_list_;
    std::sort(sorted.begin(), sorted.end());

    // Headings are the program's own texts.
    heading_ranges_ = {0x0020, 0x00FF, 0xFFFD, 0xFFFD, 0};
    body_ranges_.assign(std::begin(COMMON_RANGES), std::end(COMMON_RANGES));
    append_runs(body_ranges_, sorted);
    body_ranges_.push_back(0);
    // The fallback fonts get only what is in use; the common set comes from the
    // main font, so thousands of symbols are not rasterised twice.
    extra_ranges_.clear();
    append_runs(extra_ranges_, sorted);
    extra_ranges_.push_back(0);

    const float body_size = std::round(BODY_FONT_SIZE * scale_);
    const float heading_size = std::round(HEADING_FONT_SIZE * scale_);

    // A second pass when a search found fonts for characters the first lacked.
    for (int pass = 0; pass < 2; ++pass) {
        atlas.Clear();
        if (!add_sources()) {
            ImFontConfig cfg;
            cfg.SizePixels = body_size;
            atlas.AddFontDefault(&cfg);
            atlas.Build();
            break;
        }
        ImFont* body = nullptr;
        const Source* main = nullptr;
        for (const Source& s : sources_) {
            if (!s.file) continue;
            if (body == nullptr) {
                main = &s;
                body = add_mapped_font(atlas, s.file->bytes(), body_size, font_config(s.face.index, false),
                                       body_ranges_.data());
            } else if (!sorted.empty()) {
                add_mapped_font(atlas, s.file->bytes(), body_size, font_config(s.face.index, true),
                                extra_ranges_.data());
            }
        }
        add_mapped_font(atlas, main->file->bytes(), heading_size, font_config(main->face.index, false),
                        heading_ranges_.data());
        atlas.Build();
        finish_body_font(*body);

        // Characters none of the fonts has: search the system once for each.
        std::vector<char32_t> lacking = missing(*body);
        std::erase_if(lacking, [this](char32_t c) {
            return std::find(searched_.begin(), searched_.end(), c) != searched_.end();
        });
        bool found = false;
        if (!lacking.empty() && search_) {
            searched_.insert(searched_.end(), lacking.begin(), lacking.end());
            for (FontFace& face : search_(lacking)) {
                const bool known =
                    std::any_of(sources_.begin(), sources_.end(), [&face](const Source& s) { return s.face == face; });
                if (!known) {
                    sources_.push_back({std::move(face), std::nullopt});
                    found = true;
                }
            }
        }
        if (!found) break;
    }
    unavailable_ = atlas.Fonts.empty() ? std::vector<char32_t>{} : missing(*atlas.Fonts[0]);
    dirty_ = false;
}

ImFont* heading_font() {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    return atlas.Fonts.Size > 1 ? atlas.Fonts[1] : nullptr;
}

float ui_scale() {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    return atlas.Fonts.empty() ? 1.0f : atlas.Fonts[0]->FontSize / BODY_FONT_SIZE;
}

void apply_style(float scale) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.ScaleAllSizes(scale);
    ImGui::GetStyle() = style;
}

}  // namespace penwright
