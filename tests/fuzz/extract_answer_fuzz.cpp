// libFuzzer target: extract_answer on any response body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "generation/response_extraction.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body{reinterpret_cast<const char*>(data), size};
    const penwright::GenerationOutcome outcome = penwright::extract_answer(body);
    if (outcome.is_error()) {
        // Every failure is one of the fixed messages.
        const std::string_view m = outcome.value;
        if (!m.starts_with(penwright::BAD_JSON_PREFIX) && m != penwright::NO_TEXT_MESSAGE &&
            !m.starts_with(penwright::API_ERROR_PREFIX) && !m.starts_with(penwright::UNEXPECTED_RESPONSE_PREFIX)) {
            std::abort();
        }
    }
    return 0;
}
