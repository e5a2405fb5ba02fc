/*
 * Builds the bytes of chat completions replies, streamed and whole, along with errors and model
 * lists, for a loopback server to send. Streamed pieces share one envelope, which is serialised
 * and framed as a "data:" event, and a full stream is the event-stream head, text, finish reason
 * and [DONE] in that order. Bodies go through one serialiser that replaces broken UTF-8 where the
 * default would throw. The functions keep no state, so equal arguments give equal bytes.
 */
#include "standin_api_server/chat_replies.hpp"

#include <nlohmann/json.hpp>

#include "standin_api_server/messages_replies.hpp"

namespace penwright::testing {

namespace {

using nlohmann::json;

// Text given on a command line may be any bytes; JSON carries U+FFFD for the broken ones.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The id and creation time are fixed, so the chunks of a stream belong together and tests can
// compare them exactly.
json chunk_data(json choices, std::string_view model) {
    return {{"id", "chatcmpl-standin"},
            {"object", "chat.completion.chunk"},
            {"created", 1700000000},
            {"model", model},
            {"choices", std::move(choices)}};
}

std::string chunk(const json& choice, std::string_view model) {
    // The blank line ends the event; without it a reader would go on collecting lines.
    return "data: " + dumped(chunk_data(json::array({choice}), model)) + "\n\n";
}

}  // namespace

std::string chat_delta(std::string_view text, std::string_view model) {
    // The finish reason is present but null while text is still coming; chat_finish sends the
    // reverse, an empty delta with a reason.
    return chunk({{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", nullptr}}, model);
}

std::string chat_finish(std::string_view finish_reason, std::string_view model) {
    return chunk({{"index", 0}, {"delta", json::object()}, {"finish_reason", finish_reason}}, model);
}

std::string chat_usage(std::int64_t prompt_tokens, std::int64_t completion_tokens, std::string_view model) {
    // The empty array stays in the chunk as "choices": [], so a reader must not expect a first
    // choice. Counts of 12 and 30 give a total of 42.
    json data = chunk_data(json::array(), model);
    data["usage"] = {{"prompt_tokens", prompt_tokens},
                     {"completion_tokens", completion_tokens},
                     {"total_tokens", prompt_tokens + completion_tokens}};
    return "data: " + dumped(data) + "\n\n";
}

std::string chat_stream_options_refusal() {
    return http_response(400, "application/json",
                         dumped({{"error",
                                  {{"message", "Unrecognized request argument supplied: stream_options"},
                                   {"type", "invalid_request_error"},
                                   {"param", "stream_options"},
                                   {"code", nullptr}}}}));
}

std::string chat_error_body(std::string_view type, std::string_view message, std::string_view code) {
    json error = {{"message", message}, {"type", type}};
    // An empty code is written as null, so the key is there in either case.
    error["code"] = code.empty() ? json(nullptr) : json(code);
    return dumped({{"error", error}});
}

std::string chat_error_chunk(std::string_view type, std::string_view message) {
    return "data: " + chat_error_body(type, message) + "\n\n";
}

std::string chat_error_response(int status, std::string_view type, std::string_view message,
                                std::string_view extra_headers) {
    return http_response(status, "application/json", chat_error_body(type, message), extra_headers);
}

std::string chat_answer_body(std::string_view text, std::string_view model) {
    // The usage counts are zero whatever the text, so they say nothing about its length.
    return dumped({{"id", "chatcmpl-standin"},
                   {"object", "chat.completion"},
                   {"created", 1700000000},
                   {"model", model},
                   {"choices", json::array({{{"index", 0},
                                             {"message", {{"role", "assistant"}, {"content", text}}},
                                             {"finish_reason", "stop"}}})},
                   {"usage", {{"prompt_tokens", 0}, {"completion_tokens", 0}, {"total_tokens", 0}}}});
}

Reply streamed_chat_answer(std::string_view text, std::string_view finish_reason) {
    // Everything is one step without a pause, so a client may receive several events in a single
    // read.
    return {{std::string{EVENT_STREAM_HEAD} + chat_delta(text) + chat_finish(finish_reason) + CHAT_DONE}};
}

std::string chat_models_body(const std::vector<std::string>& ids) {
    // Starts as an array because a default json value is null, and no ids must give "data": [].
    json data = json::array();
    for (const std::string& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "standin"}});
    return dumped({{"object", "list"}, {"data", data}});
}

std::string messages_models_body(const std::vector<std::string>& ids, bool has_more) {
    json data = json::array();
    for (const std::string& id : ids) {
        data.push_back({{"id", id}, {"type", "model"}, {"display_name", id}, {"created_at", "2025-01-01T00:00:00Z"}});
    }
    // With no ids both ends are null, and front() and back() are not called on the empty list. Ids
    // "a" and "b" give first_id "a" and last_id "b"; has_more is passed on without regard to the
    // list.
    return dumped({{"data", data},
                   {"has_more", has_more},
                   {"first_id", ids.empty() ? json(nullptr) : json(ids.front())},
                   {"last_id", ids.empty() ? json(nullptr) : json(ids.back())}});
}

}  // namespace penwright::testing
