#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace penwright {

// Replaces the system clipboard's contents with the UTF-8 text, or says why it
// could not. The window runner supplies the real one; the run controller only
// calls it.
using ClipboardWriter = std::function<std::expected<void, std::string>(const std::string& text)>;

// The clipboard's text as UTF-8; nothing when it holds none (empty, or no text).
using ClipboardReader = std::function<std::optional<std::string>()>;

}  // namespace penwright
