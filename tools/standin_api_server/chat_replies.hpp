#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "standin_api_server/loopback_server.hpp"

namespace penwright::testing {

// Answers as OpenAI-compatible chat completions services send them, for
// LoopbackServer replies. http_response and EVENT_STREAM_HEAD (messages_replies.hpp)
// serve for both services.

// One "data: {...}" chunk of a streamed completion carrying `text`, and the last
// chunk with its finish reason ("stop", "length").
std::string chat_delta(std::string_view text, std::string_view model = "standin");
std::string chat_finish(std::string_view finish_reason = "stop", std::string_view model = "standin");
// The chunk with the token counts, sent last before [DONE] when the request asked
// for it with "stream_options": {"include_usage": true}. Its choices are empty.
std::string chat_usage(std::int64_t prompt_tokens, std::int64_t completion_tokens, std::string_view model = "standin");
inline const std::string CHAT_DONE = "data: [DONE]\n\n";
// {"error": {"message": ..., "type": ..., "code": ...}}, as a body and as a chunk.
std::string chat_error_body(std::string_view type, std::string_view message, std::string_view code = {});
std::string chat_error_chunk(std::string_view type, std::string_view message);
std::string chat_error_response(int status, std::string_view type, std::string_view message,
                                std::string_view extra_headers = {});

// How a server that checks requests strictly refuses "stream_options": 400, naming it.
std::string chat_stream_options_refusal();

// The body of a whole (not streamed) completion.
std::string chat_answer_body(std::string_view text, std::string_view model = "standin");

// A streamed completion carrying `text` in one piece, at once.
Reply streamed_chat_answer(std::string_view text, std::string_view finish_reason = "stop");

// The model lists: {"object": "list", "data": [{"id": ..., "object": "model"}, ...]},
// and the Messages API's {"data": [{"id", "type": "model", "display_name"}], "has_more", "first_id", "last_id"}.
std::string chat_models_body(const std::vector<std::string>& ids);
std::string messages_models_body(const std::vector<std::string>& ids, bool has_more = false);

}  // namespace penwright::testing
