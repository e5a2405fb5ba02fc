#pragma once

#include <string>
#include <string_view>

namespace penwright {

// UTF-8 text without its leading, trailing or surrounding Unicode White_Space.
// Bytes that are not well-formed UTF-8 count as content and are never split.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// Appends the Unicode lower-case mapping of `c` (one code point, or two for U+0130).
void append_lower_case(std::u32string& out, char32_t c);

// The text's code points, each lower-cased. A byte that is not part of well-formed
// UTF-8 becomes U+DC80 + (byte - 0x80), a value no valid text produces, so two texts
// compare equal only where their bytes do up to case.
std::u32string lower_case_code_points(std::string_view text);

}  // namespace penwright
