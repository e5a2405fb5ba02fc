#pragma once

#include <array>
#include <chrono>
#include <string>

namespace penwright {

inline constexpr const char* DEFAULT_API_BASE_URL = "https://api.anthropic.com";
inline constexpr const char* DEFAULT_MODEL = "claude-haiku-4-5";

// Where and how requests go. Read once at start-up from the environment
// (ANTHROPIC_BASE_URL, PENWRIGHT_MODEL); the time limits and waits are fixed in
// production and only tests shorten them.
struct ApiConfig {
    std::string base_url = DEFAULT_API_BASE_URL;
    std::string model = DEFAULT_MODEL;
    // The response's head must arrive within this.
    std::chrono::milliseconds response_timeout{30'000};
    // After the head, the answer may go quiet for at most this (keep-alive pings
    // count as activity); there is no limit on the whole answer.
    std::chrono::milliseconds silence_timeout{30'000};
    // The waits before the first and second retry when the service gives none.
    std::array<std::chrono::milliseconds, 2> retry_waits{std::chrono::milliseconds{1'000},
                                                         std::chrono::milliseconds{3'000}};
    // A longer retry-after than this is not waited for; the run ends with the error.
    std::chrono::milliseconds longest_retry_wait{60'000};
};

ApiConfig api_config_from_environment();

// ANTHROPIC_API_KEY, or empty when unset.
std::string api_key_from_environment();

}  // namespace penwright
