// libFuzzer target: the reader of a streamed Messages API answer on any event
// stream, held to the promises every reader keeps (event_reader_fuzz.hpp).

#include <cstddef>
#include <cstdint>

#include "event_reader_fuzz.hpp"
#include "generation/anthropic/message_stream.hpp"
#include "generation/anthropic/response_extraction.hpp"

namespace {

using namespace penwright::anthropic;

// Only "message_stop" finishes the answer.
constexpr penwright::fuzz::ReaderWords MESSAGES{
    .bad_json_prefix = BAD_JSON_PREFIX,
    .api_error_prefix = API_ERROR_PREFIX,
    .unexpected_response_prefix = UNEXPECTED_RESPONSE_PREFIX,
    .no_text_message = NO_TEXT_MESSAGE,
    .finishes = [](const penwright::ServerEvent& event) { return event.type == "message_stop"; },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return penwright::fuzz::fuzz_event_reader<MessageStream>(MESSAGES, data, size);
}
