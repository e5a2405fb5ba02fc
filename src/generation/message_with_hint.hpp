#pragma once

#include <string>
#include <string_view>

namespace penwright {

// A service's error with its hint for the user after it, the message closed with
// a full stop first unless it ends a sentence already; no hint: the message alone.
inline std::string message_with_hint(std::string text, std::string_view hint) {
    if (hint.empty()) return text;
    if (!text.ends_with('.') && !text.ends_with('!') && !text.ends_with('?')) text.push_back('.');
    text.push_back(' ');
    text.append(hint);
    return text;
}

}  // namespace penwright
