#pragma once

#include <string>

#include "generation/event_reader.hpp"

namespace penwright::openai_compatible {

// Follows a streamed chat completion: "data: {...}" chunks whose first choice
// carries the text in "delta.content" and, at its end, a "finish_reason"; then
// "data: [DONE]". An {"error": ...} chunk ends it as failed. The token counts,
// asked for with "stream_options", come in the "usage" of a last chunk whose
// "choices" are empty. Other events, other chunks without choices and members such
// as the reasoning ("reasoning_content", "reasoning") are skipped: only the
// content is the answer. Pure; events after the end change nothing.
class ChatStream final : public EventReader {
public:
    std::string take(const ServerEvent& event) override;

    State state() const override { return state_; }
    bool hit_length_limit() const override { return finish_reason_ == "length"; }
    const std::string& error() const override { return error_; }
    ServiceHint hint() const override { return hint_; }
    // A server that is busy or failed inside may be asked again.
    bool may_retry() const override { return error_kind_ == "overloaded_error" || error_kind_ == "server_error"; }
    TokenUsage usage() const override { return usage_; }

private:
    void fail(std::string message, std::string kind = {});

    State state_ = State::Open;
    std::string error_;
    ServiceHint hint_ = ServiceHint::Nothing;
    std::string error_kind_;
    std::string finish_reason_;
    bool saw_choice_ = false;
    TokenUsage usage_;
};

}  // namespace penwright::openai_compatible
