// libFuzzer target: the streamed dropping of a leading think block against its
// whole form. The answer's own bytes choose where it is cut into pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "generation/leading_thinking.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer{reinterpret_cast<const char*>(data), size};
    const penwright::AnswerAfterThinking whole = penwright::drop_leading_thinking(answer);

    // Only a start is ever dropped, and a block never closed leaves nothing.
    if (!answer.ends_with(whole.text)) std::abort();
    if (whole.unclosed && !whole.text.empty()) std::abort();

    penwright::LeadingThinkingStream stream;
    std::string streamed;
    bool thinking_seen = false;
    std::size_t at = 0;
    while (at < answer.size()) {
        const std::size_t length = 1 + static_cast<unsigned char>(answer[at]) % 7;
        const std::string piece = stream.feed(answer.substr(at, length));
        // No piece is given while inside the block.
        if (stream.thinking() && !piece.empty()) std::abort();
        thinking_seen = thinking_seen || stream.began();
        streamed += piece;
        at += length;
    }
    streamed += stream.finish();
    if (streamed != whole.text || stream.unclosed() != whole.unclosed) std::abort();
    if (whole.unclosed && !thinking_seen) std::abort();
    if (stream.began() && answer.find("<think") == std::string_view::npos) std::abort();
    return 0;
}
