#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace penwright {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes the code point starting at `pos` and advances `pos` past it. A byte that
// does not start a well-formed sequence yields U+FFFD and advances by one byte, so
// any input is consumed without reading past its end.
char32_t next_code_point(std::string_view text, std::size_t& pos);

std::vector<char32_t> decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(char32_t cp);
std::string encode_utf8(const std::vector<char32_t>& cps);

}  // namespace penwright
