// libFuzzer target: the event-stream parser must give the same events whether the
// bytes come in one piece or in pieces whose sizes the bytes themselves choose.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "generation/event_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input{reinterpret_cast<const char*>(data), size};

    penwright::EventStreamParser whole;
    std::vector<penwright::ServerEvent> expected;
    const bool whole_fits = whole.feed(input, expected);

    penwright::EventStreamParser pieces;
    std::vector<penwright::ServerEvent> events;
    bool fits = true;
    std::size_t at = 0;
    while (at < input.size() && fits) {
        const std::size_t length = 1 + static_cast<unsigned char>(input[at]) % 5;
        fits = pieces.feed(input.substr(at, length), events);
        at += length;
    }
    if (fits != whole_fits) return 0;  // the size limit may trip at another point
    if (events != expected) std::abort();
    return 0;
}
