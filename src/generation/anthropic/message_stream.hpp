#pragma once

#include <string>

#include "generation/event_reader.hpp"

namespace penwright::anthropic {

// Follows the events of a streamed Messages API answer: collects the text of the
// first text block, the stop reason, the token counts, and how the stream ended.
// Unknown events are skipped. Pure; events after the end change nothing.
class MessageStream final : public EventReader {
public:
    std::string take(const ServerEvent& event) override;

    State state() const override { return state_; }
    bool hit_length_limit() const override { return stop_reason_ == "max_tokens"; }
    const std::string& error() const override { return error_; }
    ServiceHint hint() const override { return hint_; }
    // The service asks for a retry with an "overloaded_error" event.
    bool may_retry() const override { return error_type_ == "overloaded_error"; }
    // The tokens read, from message_start (or a later message_delta), and written,
    // from the last message_delta.
    TokenUsage usage() const override { return usage_; }

private:
    void fail(std::string message, std::string type = {});

    State state_ = State::Open;
    std::string error_;
    ServiceHint hint_ = ServiceHint::Nothing;
    std::string error_type_;
    std::string stop_reason_;
    TokenUsage usage_;
    long long text_block_ = -1;  // index of the first text block, once it started
};

}  // namespace penwright::anthropic
