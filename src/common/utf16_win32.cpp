/*
 * Converts between UTF-8 and UTF-16 with the Windows calls, each in two passes: the first, given
 * no buffer, returns the size, and the second fills a string of that size.
 */
#include "common/utf16.hpp"

#include <windows.h>

namespace penwright {

std::optional<std::wstring> utf8_to_utf16(std::string_view text) {
    // The API rejects a zero length, which would otherwise look like malformed input.
    if (text.empty()) return std::wstring{};
    const int length = static_cast<int>(text.size());
    // The flag makes malformed bytes fail instead of being replaced.
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), size);
    return wide;
}

std::string utf16_to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

}  // namespace penwright
