#pragma once

#include <string>
#include <string_view>

#include "generation/generation_outcome.hpp"

namespace penwright::openai_compatible {

// Error texts of a response that holds no answer, shown to the user as they are.
inline constexpr std::string_view BAD_JSON_PREFIX = "Bad JSON from the service: ";
inline constexpr std::string_view NO_TEXT_MESSAGE = "No text in response";
inline constexpr std::string_view API_ERROR_PREFIX = "Service error: ";
inline constexpr std::string_view UNEXPECTED_RESPONSE_PREFIX = "Unexpected response from the service: ";

// "Service error: <message>", followed for a busy service (the error's "type" or
// "code") by the hint to try again in a moment.
std::string api_error_message(std::string_view kind, std::string_view message);
// What an error of that kind asks the user to look at: the key, the model.
ServiceHint api_error_hint(std::string_view kind);

// Takes the model's answer (before clean-up) out of a chat completion body: the
// "content" of the first choice's message, or the error message for the user, from
// {"error": {"message": ...}} or {"error": "..."}. Pure; any bytes give a value.
GenerationOutcome extract_answer(std::string_view body);

}  // namespace penwright::openai_compatible
