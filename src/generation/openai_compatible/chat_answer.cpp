/*
 * Reads a chat completion that came as one whole body and words the errors the user sees.
 * extract_answer tries the shapes in a fixed order: the choices, then an error, then a shortened
 * copy of the body as an unexpected response. For an error object, kind_of picks the one word from
 * which both the advice in the message and the ServiceHint are derived.
 */
#include "generation/openai_compatible/chat_answer.hpp"

#include <nlohmann/json.hpp>

#include "generation/json_member.hpp"
#include "generation/message_with_hint.hpp"

namespace penwright::openai_compatible {

namespace {

using nlohmann::json;

// Enough of an unexpected body to tell what answered.
constexpr std::size_t SHOWN_BODY = 200;

std::string_view hint_for(std::string_view kind) {
    if (kind == "rate_limit_exceeded" || kind == "rate_limit_error" || kind == "overloaded_error") {
        return "Try again in a moment.";
    }
    return {};
}

// The error's kind: servers name it in "type", "code" or both.
std::string kind_of(const json& error) {
    const std::string code = string_member(error, "code");
    // The code wins only when one of the two hint functions knows it. Code "model_not_found" is
    // kept whatever the type says, while an unknown code beside type "rate_limit_error" gives way
    // to the type, which brings the advice to try again.
    return hint_for(code).empty() && api_error_hint(code) == ServiceHint::Nothing ? string_member(error, "type") : code;
}

std::string shown(std::string_view body) {
    std::string text{body.substr(0, SHOWN_BODY)};
    // A body of 200 bytes is shown whole; one of 201 loses its last byte and gains the ellipsis.
    if (body.size() > SHOWN_BODY) text.append("…");
    return text;
}

}  // namespace

std::string api_error_message(std::string_view kind, std::string_view message) {
    return message_with_hint(std::string{API_ERROR_PREFIX}.append(message), hint_for(kind));
}

ServiceHint api_error_hint(std::string_view kind) {
    if (kind == "invalid_api_key" || kind == "authentication_error" || kind == "invalid_authentication") {
        return ServiceHint::Key;
    }
    if (kind == "model_not_found") return ServiceHint::Model;
    return ServiceHint::Nothing;
}

GenerationOutcome extract_answer(std::string_view body) {
    const json response = json::parse(body, nullptr, false);
    if (response.is_discarded()) {
        return GenerationOutcome::error(
            std::string{BAD_JSON_PREFIX}.append("the answer is no JSON: ").append(shown(body)));
    }
    // An array of choices settles the outcome even when an "error" stands beside it. Empty choices
    // or a null content give NO_TEXT_MESSAGE, but an empty string still counts as text.
    if (const json* choices = json_member(response, "choices"); choices != nullptr && choices->is_array()) {
        if (!choices->empty()) {
            const json* message = json_member(choices->front(), "message");
            const json* content = message != nullptr ? json_member(*message, "content") : nullptr;
            if (content != nullptr && content->is_string()) return GenerationOutcome::text(content->get<std::string>());
        }
        return GenerationOutcome::error(std::string{NO_TEXT_MESSAGE});
    }
    if (const json* error = json_member(response, "error")) {
        if (error->is_string()) {
            return GenerationOutcome::error(std::string{API_ERROR_PREFIX}.append(error->get_ref<const std::string&>()));
        }
        // An error object without a message string falls through to the unexpected response below,
        // which shows the raw body.
        if (const json* message = json_member(*error, "message"); message != nullptr && message->is_string()) {
            const std::string kind = kind_of(*error);
            return GenerationOutcome::error(api_error_message(kind, message->get_ref<const std::string&>()),
                                            api_error_hint(kind));
        }
    }
    return GenerationOutcome::error(std::string{UNEXPECTED_RESPONSE_PREFIX}.append(shown(body)));
}

}  // namespace penwright::openai_compatible
