#pragma once

#include <string>

#include "generation/event_stream.hpp"
#include "generation/generation_outcome.hpp"

namespace penwright {

// Follows the events of one streamed answer in a service's own words: the answer's
// text as it comes, how the answer ended, and its errors for the user.
class EventReader {
public:
    enum class State { Open, Finished, Failed };

    virtual ~EventReader() = default;

    // Takes one event and returns the answer text it adds (often none). Events
    // after the end change nothing.
    virtual std::string take(const ServerEvent& event) = 0;

    virtual State state() const = 0;
    // Once Finished: the answer stopped at its token limit.
    virtual bool hit_length_limit() const = 0;
    // Once Failed: the message for the user, and whether the service asks for the
    // request to be tried again (it is only while no text was passed on).
    virtual const std::string& error() const = 0;
    // What the error asks the user to look at (the key, the model), if anything.
    virtual ServiceHint hint() const = 0;
    virtual bool may_retry() const = 0;
    // The service's token counts among the events so far; they come near the end.
    virtual TokenUsage usage() const = 0;
};

}  // namespace penwright
