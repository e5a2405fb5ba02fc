#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "standin_api_server/loopback_server.hpp"

namespace penwright::testing {

// Answers as the Messages API sends them, byte for byte, for LoopbackServer replies.

// A whole HTTP/1.1 response with a Content-Length. `extra_headers` are whole
// lines ("retry-after: 1\r\n").
std::string http_response(int status, std::string_view content_type, std::string_view body,
                          std::string_view extra_headers = {});

// The head of a streamed answer, whose body ends when the connection closes.
inline constexpr std::string_view EVENT_STREAM_HEAD =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n";

std::string sse_event(std::string_view type, const nlohmann::json& data);
// message_start, counting the tokens read, and the start of text block 0.
std::string message_opening(std::string_view model = "standin", std::int64_t input_tokens = 0);
std::string text_delta(std::string_view text);
inline const std::string PING = "event: ping\ndata: {\"type\": \"ping\"}\n\n";
// The end of the block and of the message, counting the tokens written.
std::string message_closing(std::string_view stop_reason = "end_turn", std::int64_t output_tokens = 1);
std::string error_event(std::string_view type, std::string_view message);

// The body of a whole (not streamed) answer.
std::string answer_body(std::string_view text, std::string_view model = "standin");
// An error as the service answers it: {"type":"error","error":{"type":...,"message":...}}.
std::string error_response(int status, std::string_view type, std::string_view message,
                           std::string_view extra_headers = {});

// A streamed answer carrying `text` in one piece, at once.
Reply streamed_answer(std::string_view text, std::string_view stop_reason = "end_turn");

}  // namespace penwright::testing
