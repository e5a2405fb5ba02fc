#pragma once

#include "generation/language_service.hpp"

namespace penwright::anthropic {

// The Anthropic Messages API (POST /v1/messages, streamed).
inline constexpr const char* DEFAULT_BASE_URL = "https://api.anthropic.com";
inline constexpr const char* DEFAULT_MODEL = "claude-haiku-4-5";

extern const LanguageService MESSAGES_SERVICE;

}  // namespace penwright::anthropic
