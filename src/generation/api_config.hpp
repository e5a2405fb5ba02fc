#pragma once

#include <chrono>
#include <string>

namespace penwright {

inline constexpr const char* DEFAULT_API_BASE_URL = "https://api.anthropic.com";
inline constexpr const char* DEFAULT_MODEL = "claude-haiku-4-5";

// Where and how requests go. Read once at start-up from the environment
// (ANTHROPIC_BASE_URL, PENWRIGHT_MODEL); the time-outs are fixed in production
// and only tests shorten them.
struct ApiConfig {
    std::string base_url = DEFAULT_API_BASE_URL;
    std::string model = DEFAULT_MODEL;
    std::chrono::milliseconds response_timeout{30'000};
    std::chrono::milliseconds body_timeout{30'000};
};

ApiConfig api_config_from_environment();

// ANTHROPIC_API_KEY, or empty when unset.
std::string api_key_from_environment();

}  // namespace penwright
