/*
 * Turns the body of a Messages API response into the answer's text or an error message for the
 * user. The whole-answer path and the stream's "error" events both come through here, so both word
 * their errors alike. A body passes a nesting check first, then the JSON parser, then a chain of
 * shape tests whose order decides the result. Whatever fits no known shape is shown back as
 * compact JSON.
 */
#include "generation/anthropic/response_extraction.hpp"

#include <string>

#include "generation/json_member.hpp"
#include "generation/message_with_hint.hpp"

namespace penwright::anthropic {

namespace {

using nlohmann::json;

// Writing a value back as text recurses once per level; a hostile body nested
// a million deep must not take the stack with it.
constexpr std::size_t MAX_NESTING = 512;

// Counts open brackets in one pass without recursion, so the check itself needs no stack per
// level. Brackets inside strings don't count: with a limit of 2, "[[[" gives true at the third
// bracket, while ["[[["] never gets past depth 1.
bool nests_deeper_than(std::string_view body, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : body) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket leaves the depth at 0, as the unsigned count would otherwise
            // wrap round. Rejecting such a body is left to the parser.
            --depth;
        }
    }
    return false;
}

// The reader's message without its "[json.exception.parse_error.101] " tag.
std::string describe(const json::exception& e) {
    std::string_view what{e.what()};
    if (const auto tag_end = what.find("] "); what.starts_with("[json.exception.") && tag_end != what.npos) {
        // Two characters more than the position found, for the bracket and the space. A message
        // without the tag stays whole.
        what.remove_prefix(tag_end + 2);
    }
    return std::string{what};
}

GenerationOutcome bad_json(std::string_view description) {
    return GenerationOutcome::error(std::string{BAD_JSON_PREFIX}.append(description));
}

std::string_view hint_for(std::string_view type) {
    if (type == "rate_limit_error" || type == "overloaded_error") return "Try again in a moment.";
    return {};
}

}  // namespace

std::string api_error_message(std::string_view type, std::string_view message) {
    return message_with_hint(std::string{API_ERROR_PREFIX}.append(message), hint_for(type));
}

ServiceHint api_error_hint(std::string_view type) {
    if (type == "authentication_error") return ServiceHint::Key;
    if (type == "not_found_error") return ServiceHint::Model;
    return ServiceHint::Nothing;
}

GenerationOutcome extract_answer(std::string_view body) {
    if (nests_deeper_than(body, MAX_NESTING)) {
        return bad_json("nested more than " + std::to_string(MAX_NESTING) + " levels deep");
    }
    try {
        const json response = json::parse(body);
        // A content array settles the result even without usable text; an "error" member beside it
        // is not looked at.
        if (const json* content = json_member(response, "content"); content != nullptr && content->is_array()) {
            // front() on an empty array is undefined, hence the test.
            if (!content->empty()) {
                const json* text = json_member(content->front(), "text");
                if (text != nullptr && text->is_string()) return GenerationOutcome::text(text->get<std::string>());
            }
            return GenerationOutcome::error(std::string{NO_TEXT_MESSAGE});
        }
        // A bare string names no error type, so it carries no hint.
        if (const json* error = json_member(response, "error"); error != nullptr && error->is_string()) {
            return GenerationOutcome::error(std::string{API_ERROR_PREFIX}.append(error->get_ref<const std::string&>()));
        }
        // The service's own shape: {"type":"error","error":{"type":...,"message":...}}.
        if (const json* error = json_member(response, "error"); error != nullptr && error->is_object()) {
            const json* message = json_member(*error, "message");
            if (message != nullptr && message->is_string()) {
                const json* type = json_member(*error, "type");
                // A missing type becomes an empty name, which matches no hint; the message is
                // still shown.
                const std::string type_name =
                    type != nullptr && type->is_string() ? type->get_ref<const std::string&>() : std::string{};
                return GenerationOutcome::error(api_error_message(type_name, message->get_ref<const std::string&>()),
                                                api_error_hint(type_name));
            }
        }
        // nlohmann keeps object members sorted by key, so this is the compact, ordered form.
        return GenerationOutcome::error(std::string{UNEXPECTED_RESPONSE_PREFIX}.append(response.dump()));
    } catch (const json::exception& e) {
        return bad_json(describe(e));
    }
}

}  // namespace penwright::anthropic
