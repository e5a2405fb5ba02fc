/*
 * Builds the strings that make up Messages API answers: HTTP heads, JSON bodies and server-sent
 * events. JSON is always serialised through dumped(), and whole responses get their length from
 * http_response. A stream is a fixed head followed by message_opening, any number of text_delta
 * events and message_closing, in that order, because the opening starts text block 0 and the
 * closing stops it.
 */
#include "standin_api_server/messages_replies.hpp"

namespace penwright::testing {

namespace {

using nlohmann::json;

// Text given on a command line may be any bytes; JSON carries U+FFFD for the broken ones.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string http_response(int status, std::string_view content_type, std::string_view body,
                          std::string_view extra_headers) {
    std::string response = "HTTP/1.1 " + std::to_string(status) + (status < 400 ? " OK" : " Error") + "\r\n";
    // The extra headers are inserted as they are, so each must end in "\r\n" or it would run into
    // Content-Length.
    response.append("Content-Type: ").append(content_type).append("\r\n").append(extra_headers);
    // The length counts bytes, not characters: "é" in UTF-8 counts as 2.
    response.append("Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    response.append(body);
    return response;
}

std::string sse_event(std::string_view type, const json& data) {
    // The dump is a single line and escapes line breaks inside strings, so the text cannot end the
    // data field early; the blank line ends the event.
    return std::string{"event: "}.append(type).append("\ndata: ").append(dumped(data)).append("\n\n");
}

std::string message_opening(std::string_view model, std::int64_t input_tokens) {
    // The output count here is only a starting value; message_closing carries the final one.
    const json message = {
        {"id", "msg_standin"},      {"type", "message"},
        {"role", "assistant"},      {"model", model},
        {"content", json::array()}, {"stop_reason", nullptr},
        {"stop_sequence", nullptr}, {"usage", {{"input_tokens", input_tokens}, {"output_tokens", 1}}}};
    return sse_event("message_start", {{"type", "message_start"}, {"message", message}}) +
           sse_event(
               "content_block_start",
               {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
}

std::string text_delta(std::string_view text) {
    return sse_event(
        "content_block_delta",
        {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", text}}}});
}

std::string message_closing(std::string_view stop_reason, std::int64_t output_tokens) {
    return sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}) +
           sse_event("message_delta", {{"type", "message_delta"},
                                       {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}},
                                       {"usage", {{"output_tokens", output_tokens}}}}) +
           sse_event("message_stop", {{"type", "message_stop"}});
}

// Reports an error inside a stream, where the status line has already been sent and can no longer
// change.
std::string error_event(std::string_view type, std::string_view message) {
    return sse_event("error", {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}});
}

std::string answer_body(std::string_view text, std::string_view model) {
    // json::array makes the content a list of one object, instead of leaving nlohmann::json to
    // choose between array and object from the nested braces.
    return dumped({{"id", "msg_standin"},
                   {"type", "message"},
                   {"role", "assistant"},
                   {"model", model},
                   {"content", json::array({{{"type", "text"}, {"text", text}}})},
                   {"stop_reason", "end_turn"},
                   {"stop_sequence", nullptr},
                   {"usage", {{"input_tokens", 0}, {"output_tokens", 0}}}});
}

std::string error_response(int status, std::string_view type, std::string_view message,
                           std::string_view extra_headers) {
    // The same error object as in error_event, but sent as a whole response with its own status.
    const json body = {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
    return http_response(status, "application/json", dumped(body), extra_headers);
}

Reply streamed_answer(std::string_view text, std::string_view stop_reason) {
    // All events sit in one step without a pause, so the connection closes right after them, which
    // ends the body.
    return {{std::string{EVENT_STREAM_HEAD} + message_opening() + text_delta(text) + message_closing(stop_reason)}};
}

}  // namespace penwright::testing
