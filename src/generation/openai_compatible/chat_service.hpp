#pragma once

#include "generation/language_service.hpp"

namespace penwright::openai_compatible {

// Any service that speaks OpenAI's chat completions (POST <base_url>/chat/completions,
// streamed), hosted or on this computer. Its base_url runs up to and including its
// "/v1"; there is no default address and no default model.
extern const LanguageService CHAT_COMPLETIONS_SERVICE;

}  // namespace penwright::openai_compatible
