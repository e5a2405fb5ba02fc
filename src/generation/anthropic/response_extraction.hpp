#pragma once

#include <string>
#include <string_view>

#include "generation/generation_outcome.hpp"

namespace penwright::anthropic {

// Error texts of a response that holds no answer, shown to the user as they are.
inline constexpr std::string_view BAD_JSON_PREFIX = "Bad JSON from Claude: ";
inline constexpr std::string_view NO_TEXT_MESSAGE = "No text in response";
inline constexpr std::string_view API_ERROR_PREFIX = "Claude API error: ";
inline constexpr std::string_view UNEXPECTED_RESPONSE_PREFIX = "Unexpected Claude API response: ";

// "Claude API error: <message>", followed for the busy service by the hint to
// try again in a moment.
std::string api_error_message(std::string_view type, std::string_view message);
// What an error of that type asks the user to look at: the key, the model.
ServiceHint api_error_hint(std::string_view type);

// Takes the model's answer (before clean-up) out of a Messages API response body:
// the "text" of the first "content" element, or the error message for the user.
// Pure; any bytes give a value.
GenerationOutcome extract_answer(std::string_view body);

}  // namespace penwright::anthropic
