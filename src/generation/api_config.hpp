#pragma once

#include <array>
#include <chrono>
#include <string>

namespace penwright {

// The language-model services Penwright can ask (see language_service.hpp).
enum class ServiceKind {
    AnthropicMessages,  // the Anthropic Messages API
};

// Both time limits of an exchange, unless a test shortens them.
inline constexpr std::chrono::milliseconds EXCHANGE_TIME_LIMIT{30'000};

// Which service is asked, where and how. Read once at start-up from the environment
// (ANTHROPIC_BASE_URL, PENWRIGHT_MODEL); the time limits and waits are fixed in
// production and only tests shorten them.
struct ApiConfig {
    ServiceKind service = ServiceKind::AnthropicMessages;
    // Empty: the service's own address.
    std::string base_url;
    // Empty: the service's default model.
    std::string model;
    // The response's head must arrive within this.
    std::chrono::milliseconds response_timeout = EXCHANGE_TIME_LIMIT;
    // After the head, the answer may go quiet for at most this (keep-alive pings
    // count as activity); there is no limit on the whole answer.
    std::chrono::milliseconds silence_timeout = EXCHANGE_TIME_LIMIT;
    // The waits before the first and second retry when the service gives none.
    std::array<std::chrono::milliseconds, 2> retry_waits{std::chrono::milliseconds{1'000},
                                                         std::chrono::milliseconds{3'000}};
    // A longer retry-after than this is not waited for; the run ends with the error.
    std::chrono::milliseconds longest_retry_wait{60'000};

    bool operator==(const ApiConfig&) const = default;
};

ApiConfig api_config_from_environment();

// ANTHROPIC_API_KEY, or empty when unset.
std::string api_key_from_environment();

}  // namespace penwright
