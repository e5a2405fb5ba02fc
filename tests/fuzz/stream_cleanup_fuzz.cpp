// libFuzzer target: the streaming clean-up against clean_response. The input is
// split at its first NUL byte into the answer and the instructions; the answer's
// own bytes choose where it is cut into pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "generation/response_cleanup.hpp"
#include "generation/stream_cleanup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input{reinterpret_cast<const char*>(data), size};
    const std::size_t split = input.find('\0');
    const std::string_view answer = input.substr(0, split);
    const std::string_view instructions =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

    penwright::StreamCleanup cleanup{std::string{instructions}};
    std::string streamed;
    std::size_t at = 0;
    while (at < answer.size()) {
        const std::size_t length = 1 + static_cast<unsigned char>(answer[at]) % 7;
        streamed += cleanup.feed(answer.substr(at, length));
        at += length;
    }
    streamed += cleanup.finish();
    if (streamed != penwright::clean_response(answer, instructions)) std::abort();
    return 0;
}
