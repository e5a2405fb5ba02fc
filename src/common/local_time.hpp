#pragma once

#include <cstdint>
#include <string>

namespace penwright {

// A moment (Unix seconds) as the user's clock shows it: "2026-12-18 07:45".
std::string local_time_text(std::int64_t unix_seconds);

}  // namespace penwright
