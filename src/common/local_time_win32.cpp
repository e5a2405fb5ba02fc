/*
 * Turns Unix seconds into local clock text through the C runtime.
 */
#include "common/local_time.hpp"

#include <ctime>

namespace penwright {

std::string local_time_text(std::int64_t unix_seconds) {
    const auto moment = static_cast<std::time_t>(unix_seconds);
    std::tm parts{};
    // Nonzero means the time cannot be converted, and the result is then empty.
    if (localtime_s(&parts, &moment) != 0) return {};
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return {text, length};
}

}  // namespace penwright
