// libFuzzer target: clean_response on any bytes. The input is split at its first
// NUL byte into the answer and the instructions.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/unicode_space.hpp"
#include "common/utf8.hpp"
#include "generation/response_cleanup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input{reinterpret_cast<const char*>(data), size};
    const std::size_t split = input.find('\0');
    const std::string_view answer = input.substr(0, split);
    const std::string_view instructions =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

    const std::string cleaned = penwright::clean_response(answer, instructions);

    // Clean-up only takes away: the result is never longer than the answer, never
    // starts with white space, and well-formed text stays well-formed.
    if (cleaned.size() > answer.size()) std::abort();
    if (!cleaned.empty()) {
        std::size_t pos = 0;
        if (penwright::is_unicode_white_space(penwright::next_code_point(cleaned, pos))) std::abort();
    }
    if (penwright::is_valid_utf8(answer) && !penwright::is_valid_utf8(cleaned)) std::abort();
    return 0;
}
