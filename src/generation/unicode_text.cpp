/*
 * Trims Unicode white space from UTF-8 text and lower-cases text into code points, decoding
 * forwards in both cases. The trimmed results are views into the caller's bytes, which must
 * outlive them, while lower-casing builds a new string in which a broken byte keeps a value of its
 * own.
 */
#include "generation/unicode_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/unicode_space.hpp"
#include "common/utf8.hpp"

namespace penwright {

namespace {

// Code points from first to last, stride apart, that are lower-cased by adding delta. A run from
// U+0100 to U+012E with stride 2 and delta 1 would turn U+0102 into U+0103 and leave U+0103 as it
// is.
struct LowerCaseRun {
    char32_t first;
    char32_t last;
    std::uint8_t stride;
    std::int32_t delta;
};

// Must be sorted by first and free of overlaps: append_lower_case finds one candidate run by
// binary search and tests no other.
constexpr LowerCaseRun LOWER_CASE_RUNS[] = {
#include "generation/lower_case_ranges.inc"
};

constexpr char32_t CAPITAL_I_WITH_DOT_ABOVE = U'\u0130';
constexpr char32_t COMBINING_DOT_ABOVE = U'\u0307';
constexpr char32_t ESCAPED_BYTE_BASE = 0xDC00;

// Decodes at `pos`, telling a genuine code point from a byte that starts no
// well-formed sequence (returned escaped).
char32_t decode_escaped(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    // A U+FFFD really present in the text takes three bytes, so one reached after a single byte
    // stands for a broken byte. Byte 0xE9 then becomes U+DCE9.
    if (c == REPLACEMENT_CHARACTER && pos - start == 1) {
        return ESCAPED_BYTE_BASE + static_cast<unsigned char>(text[start]);
    }
    return c;
}

bool is_white_space_at(std::string_view text, std::size_t& pos) {
    return is_unicode_white_space(next_code_point(text, pos));
}

}  // namespace

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_white_space_at(text, next)) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    // Decoding backwards from an arbitrary byte is ambiguous for broken input, so
    // walk forwards and remember where the last content character ended.
    std::size_t pos = 0;
    std::size_t content_end = 0;
    while (pos < text.size()) {
        // The test moves pos past the character whatever it finds, so content_end lands just
        // behind the content. Text of white space alone leaves it at 0.
        if (!is_white_space_at(text, pos)) content_end = pos;
    }
    return text.substr(0, content_end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

void append_lower_case(std::u32string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(c >= U'A' && c <= U'Z' ? c + 32 : c);
        return;
    }
    // Handled before the table, as a run's single delta cannot give two code points.
    if (c == CAPITAL_I_WITH_DOT_ABOVE) {
        out.push_back(U'i');
        out.push_back(COMBINING_DOT_ABOVE);
        return;
    }
    const auto* run = std::upper_bound(std::begin(LOWER_CASE_RUNS), std::end(LOWER_CASE_RUNS), c,
                                       [](char32_t v, const LowerCaseRun& r) { return v < r.first; });
    if (run != std::begin(LOWER_CASE_RUNS)) {
        --run;
        if (c <= run->last && (c - run->first) % run->stride == 0) {
            out.push_back(static_cast<char32_t>(static_cast<std::int64_t>(c) + run->delta));
            return;
        }
    }
    out.push_back(c);
}

std::u32string lower_case_code_points(std::string_view text) {
    std::u32string out;
    // Enough for the whole result: each code point takes at least one byte, and U+0130, which
    // gives two, takes two.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = decode_escaped(text, pos);
        if (c >= ESCAPED_BYTE_BASE && c <= ESCAPED_BYTE_BASE + 0xFF) {
            out.push_back(c);
        } else {
            append_lower_case(out, c);
        }
    }
    return out;
}

}  // namespace penwright
