// libFuzzer target: the streamed Markdown conversion against the whole one. The
// input's own bytes choose where it is cut into pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "generation/markdown_to_plain.hpp"

namespace {

// No Markdown mark can start without one of these; text without them is plain.
constexpr std::string_view MARK_CHARACTERS = "#>*+-_=`~|\\[<!";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer{reinterpret_cast<const char*>(data), size};

    penwright::MarkdownToPlainStream stream;
    std::string streamed;
    std::size_t at = 0;
    while (at < answer.size()) {
        const std::size_t length = 1 + static_cast<unsigned char>(answer[at]) % 13;
        streamed += stream.feed(answer.substr(at, length));
        at += length;
    }
    streamed += stream.finish();
    const std::string whole = penwright::markdown_to_plain(answer);
    if (streamed != whole) std::abort();

    // Marks go and words stay; only a table's " | " between cells is longer than the
    // "|" it replaces.
    if (whole.size() > 3 * answer.size()) std::abort();
    if (answer.find_first_of(MARK_CHARACTERS) == std::string_view::npos && whole != answer) std::abort();
    return 0;
}
