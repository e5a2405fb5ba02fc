#pragma once

#include <string>

#include "generation/event_stream.hpp"

namespace penwright {

// Follows the events of a streamed Messages API answer: collects the text of the
// first text block, the stop reason, and how the stream ended. Unknown events are
// skipped. Pure; events after the end change nothing.
class MessageStream {
public:
    enum class State { Open, Finished, Failed };

    // Takes one event and returns the answer text it adds (often none).
    std::string take(const ServerEvent& event);

    State state() const { return state_; }
    // Once Failed: the message for the user, and for an error event its type
    // ("overloaded_error", ...).
    const std::string& error() const { return error_; }
    const std::string& error_type() const { return error_type_; }
    // The answer stopped at its token limit.
    bool hit_length_limit() const { return stop_reason_ == "max_tokens"; }

private:
    void fail(std::string message, std::string type = {});

    State state_ = State::Open;
    std::string error_;
    std::string error_type_;
    std::string stop_reason_;
    long long text_block_ = -1;  // index of the first text block, once it started
};

}  // namespace penwright
