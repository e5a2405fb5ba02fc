/*
 * Works out which keystrokes produce a character on a given layout. The layout is filled through
 * add and add_dead; strokes_for then looks for a key of its own and falls back on a dead key
 * followed by a base letter or a space, using the two tables below. missing_characters runs the
 * same search over a whole text, so what it reports is just what strokes_for has no answer for,
 * line breaks, tabs and spaces aside.
 */
#include "typing/key_layout.hpp"

#include <bit>

#include "common/utf8.hpp"

namespace penwright {
namespace {

// The letters a dead key accents, and what each becomes: bases[i] with the mark
// is results[i].
struct Accented {
    char32_t mark;
    std::u32string_view bases;
    std::u32string_view results;
};

// accent_parts takes the position found in `results` as an index into `bases`, so both strings of
// a row need the same length and order.
constexpr Accented ACCENTED[] = {
    {U'\u0300', U"AEIOUaeiouNnWwYy", U"ÀÈÌÒÙàèìòùǸǹẀẁỲỳ"},
    {U'\u0301', U"AEIOUYaeiouyCcGgKkLlMmNnPpRrSsWwZz", U"ÁÉÍÓÚÝáéíóúýĆćǴǵḰḱĹĺḾḿŃńṔṕŔŕŚśẂẃŹź"},
    {U'\u0302', U"AEIOUaeiouCcGgHhJjSsWwYyZz", U"ÂÊÎÔÛâêîôûĈĉĜĝĤĥĴĵŜŝŴŵŶŷẐẑ"},
    {U'\u0303', U"AONaonIiUuEeYy", U"ÃÕÑãõñĨĩŨũẼẽỸỹ"},
    {U'\u0304', U"AEIOUaeiou", U"ĀĒĪŌŪāēīōū"},
    {U'\u0306', U"AaGgUuEeIiOo", U"ĂăĞğŬŭĔĕĬĭŎŏ"},
    {U'\u0307', U"CcEeGgIZz", U"ĊċĖėĠġİŻż"},
    {U'\u0308', U"AEIOUaeiouyY", U"ÄËÏÖÜäëïöüÿŸ"},
    {U'\u030A', U"AaUu", U"ÅåŮů"},
    {U'\u030B', U"OoUu", U"ŐőŰű"},
    {U'\u030C', U"CcDdEeNnRrSsTtZzLl", U"ČčĎďĚěŇňŘřŠšŤťŽžĽľ"},
    {U'\u0327', U"CcSsTtGgKkLlNnRr", U"ÇçŞşŢţĢģĶķĻļŅņŖŗ"},
    {U'\u0328', U"AaEeIiUu", U"ĄąĘęĮįŲų"},
};

// The accents a dead key followed by a space makes alike on X11 and Windows.
// (The others differ: a dead acute and a space is an apostrophe on X11 and an
// acute accent on Windows, so they count only where a key has them.)
struct SpacingAccent {
    char32_t mark;
    char32_t accent;
};
constexpr SpacingAccent SPACING[] = {{U'\u0300', U'`'}, {U'\u0302', U'^'}, {U'\u0303', U'~'}};

}  // namespace

void KeyLayout::add(char32_t c, KeyStroke stroke) {
    // When several keys give one character, the stroke with the fewest modifiers wins; on a tie
    // the one added first stays.
    const auto [it, added] = characters.try_emplace(c, stroke);
    if (!added && std::popcount(stroke.modifiers) < std::popcount(it->second.modifiers)) it->second = stroke;
}

void KeyLayout::add_dead(char32_t mark, KeyStroke stroke) {
    const auto [it, added] = dead_keys.try_emplace(mark, stroke);
    if (!added && std::popcount(stroke.modifiers) < std::popcount(it->second.modifiers)) it->second = stroke;
}

bool is_typewriter_key(std::string_view name) {
    constexpr std::string_view ROWS = "BCDE";
    constexpr std::string_view DIGITS = "0123456789";
    // Accepts A, a row letter and two digits, such as "AD01"; "RTRN" fails here and in the list
    // below.
    if (name.size() == 4 && name[0] == 'A' && ROWS.contains(name[1]) && DIGITS.contains(name[2]) &&
        DIGITS.contains(name[3]))
        return true;
    return name == "TLDE" || name == "BKSL" || name == "LSGT" || name == "SPCE";
}

std::optional<AccentParts> accent_parts(char32_t c) {
    for (const Accented& a : ACCENTED)
        if (const auto i = a.results.find(c); i != std::u32string_view::npos) return AccentParts{a.bases[i], a.mark};
    return std::nullopt;
}

std::optional<char32_t> spacing_accent(char32_t mark) {
    for (const SpacingAccent& s : SPACING)
        if (s.mark == mark) return s.accent;
    return std::nullopt;
}

std::optional<char32_t> mark_of_spacing_accent(char32_t accent) {
    for (const SpacingAccent& s : SPACING)
        if (s.accent == accent) return s.mark;
    return std::nullopt;
}

std::vector<KeyStroke> strokes_for(const KeyLayout& layout, char32_t c) {
    if (const auto it = layout.characters.find(c); it != layout.characters.end()) return {it->second};
    const auto dead_then = [&](char32_t mark, char32_t next) -> std::vector<KeyStroke> {
        const auto dead = layout.dead_keys.find(mark);
        const auto base = layout.characters.find(next);
        // Half a sequence would type something else, so both the dead key and the key after it
        // must exist.
        if (dead == layout.dead_keys.end() || base == layout.characters.end()) return {};
        return {dead->second, base->second};
    };
    if (const auto mark = mark_of_spacing_accent(c)) return dead_then(*mark, U' ');
    // Without a key for é, this gives the dead key for U+0301 and then e; an empty result means
    // the layout cannot type the character.
    if (const auto parts = accent_parts(c)) return dead_then(parts->mark, parts->base);
    return {};
}

std::u32string missing_characters(const KeyLayout& layout, std::string_view text) {
    std::u32string missing;
    for (const char32_t c : decode_utf8(text)) {
        if (c == U'\n' || c == U'\t' || c == U' ') continue;
        // Each character is reported once, in the order of its first appearance.
        if (missing.find(c) != std::u32string::npos || !strokes_for(layout, c).empty()) continue;
        missing.push_back(c);
    }
    return missing;
}

}  // namespace penwright
