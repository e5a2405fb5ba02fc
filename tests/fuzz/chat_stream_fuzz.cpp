// libFuzzer target: the reader of a streamed chat completion on any event stream.
// The bytes go through the event-stream parser as they would from the network;
// every event is read, the ones after the end included.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "generation/event_stream.hpp"
#include "generation/openai_compatible/chat_answer.hpp"
#include "generation/openai_compatible/chat_stream.hpp"

namespace {

using penwright::EventReader;
using State = EventReader::State;

bool is_fixed_message(std::string_view m) {
    using namespace penwright::openai_compatible;
    return m.starts_with(BAD_JSON_PREFIX) || m == NO_TEXT_MESSAGE || m.starts_with(API_ERROR_PREFIX) ||
           m.starts_with(UNEXPECTED_RESPONSE_PREFIX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input{reinterpret_cast<const char*>(data), size};
    penwright::EventStreamParser parser;
    std::vector<penwright::ServerEvent> events;
    parser.feed(input, events);

    penwright::openai_compatible::ChatStream stream;
    for (const penwright::ServerEvent& event : events) {
        const State before = stream.state();
        const std::string error_before = stream.error();
        const bool limit_before = stream.hit_length_limit();
        const std::string text = stream.take(event);
        // Only an open stream gives text or changes, and once ended it stays as it ended.
        if (before != State::Open && (!text.empty() || stream.state() != before || stream.error() != error_before ||
                                      stream.hit_length_limit() != limit_before)) {
            std::abort();
        }
        // Every failure reaches the user as one of the fixed messages; only a failure has one.
        if ((stream.state() == State::Failed) != !stream.error().empty()) std::abort();
        if (stream.state() == State::Failed && !is_fixed_message(stream.error())) std::abort();
        if (stream.may_retry() && stream.state() != State::Failed) std::abort();
        // Only "[DONE]" finishes the answer.
        if (before == State::Open && stream.state() == State::Finished && event.data != "[DONE]") std::abort();
    }
    return 0;
}
