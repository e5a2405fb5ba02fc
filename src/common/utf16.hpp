#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8 to and from the UTF-16 of the Windows API (Windows builds only).
namespace penwright {

// Nothing when the bytes are not well-formed UTF-8.
std::optional<std::wstring> utf8_to_utf16(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::wstring_view text);

}  // namespace penwright
