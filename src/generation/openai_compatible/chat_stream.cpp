/*
 * Turns the events of a streamed chat completion into pieces of text, one take() call per event.
 * Each call returns the new text or an empty string and keeps in members what must outlast the
 * chunk: state, finish reason, token counts and error. The state leaves Open only through "[DONE]"
 * or fail().
 */
#include "generation/openai_compatible/chat_stream.hpp"

#include <nlohmann/json.hpp>

#include "generation/json_member.hpp"
#include "generation/openai_compatible/chat_answer.hpp"

namespace penwright::openai_compatible {

namespace {

using nlohmann::json;

// The choice with index 0, or the first one when it names no index; a chunk of
// other choices only carries none.
const json* first_choice(const json& choices) {
    for (const json& choice : choices) {
        const json* index = json_member(choice, "index");
        if (index != nullptr && index->is_number_integer() && index->get<long long>() == 0) return &choice;
    }
    // No choice has index 0 here. A first choice that names another index, say 1, belongs to a
    // different answer, so its text must not be mixed in.
    if (choices.empty() || json_member(choices.front(), "index") != nullptr) return nullptr;
    return &choices.front();
}

}  // namespace

void ChatStream::fail(std::string message, std::string kind) {
    state_ = State::Failed;
    error_ = std::move(message);
    error_kind_ = std::move(kind);
}

std::string ChatStream::take(const ServerEvent& event) {
    if (state_ != State::Open) return {};
    // Chunks come unnamed; a few servers name their errors.
    if (event.type != "message" && event.type != "error") return {};
    if (event.data == "[DONE]") {
        // "[DONE]" is no JSON and has to be caught before the parse. A stream that brought no
        // choice fails, while one whose choices held only empty content finishes.
        if (saw_choice_) {
            state_ = State::Finished;
        } else {
            fail(std::string{NO_TEXT_MESSAGE});
        }
        return {};
    }
    const json data = json::parse(event.data, nullptr, false);
    if (data.is_discarded()) {
        fail(event.type == "error" ? std::string{API_ERROR_PREFIX}.append(event.data)
                                   : std::string{BAD_JSON_PREFIX}.append("a chunk of the answer holds no JSON"));
        return {};
    }
    if (const json* error = json_member(data, "error"); error != nullptr || event.type == "error") {
        const GenerationOutcome outcome = extract_answer(event.data);
        std::string kind;
        // The type goes before the code here, unlike in kind_of, because may_retry() compares this
        // kind: type "server_error" stays retryable whatever code comes with it.
        if (error != nullptr)
            kind =
                string_member(*error, "type").empty() ? string_member(*error, "code") : string_member(*error, "type");
        // extract_answer looks at the choices before the error, so a chunk holding both can come
        // back as text. The raw data then serves as the message and the hint stays Nothing.
        fail(outcome.is_error() ? outcome.value : std::string{API_ERROR_PREFIX}.append(event.data), std::move(kind));
        if (outcome.is_error()) hint_ = outcome.hint;
        return {};
    }
    // Servers send "usage": null in the other chunks.
    if (const json* usage = json_member(data, "usage"); usage != nullptr && usage->is_object()) {
        // Each count replaces the earlier one and is not added to it, so the last one reported
        // stands.
        if (const auto input = count_member(*usage, "prompt_tokens")) usage_.input = input;
        if (const auto output = count_member(*usage, "completion_tokens")) usage_.output = output;
    }
    const json* choices = json_member(data, "choices");
    if (choices == nullptr || !choices->is_array()) return {};
    const json* choice = first_choice(*choices);
    if (choice == nullptr) return {};
    // Set before the delta is read, since a chunk with only a finish reason also proves that an
    // answer came.
    saw_choice_ = true;
    if (const std::string reason = string_member(*choice, "finish_reason"); !reason.empty()) finish_reason_ = reason;
    const json* delta = json_member(*choice, "delta");
    return delta != nullptr ? string_member(*delta, "content") : std::string{};
}

}  // namespace penwright::openai_compatible
