// libFuzzer target: extract_answer on any response body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "generation/anthropic/response_extraction.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body{reinterpret_cast<const char*>(data), size};
    const penwright::GenerationOutcome outcome = penwright::anthropic::extract_answer(body);
    if (outcome.is_error()) {
        // Every failure is one of the fixed messages.
        using namespace penwright::anthropic;
        const std::string_view m = outcome.value;
        if (!m.starts_with(BAD_JSON_PREFIX) && m != NO_TEXT_MESSAGE && !m.starts_with(API_ERROR_PREFIX) &&
            !m.starts_with(UNEXPECTED_RESPONSE_PREFIX)) {
            std::abort();
        }
    }
    return 0;
}
