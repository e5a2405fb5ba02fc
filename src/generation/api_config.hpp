#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace penwright {

// The language-model services Penwright can ask (see language_service.hpp).
enum class ServiceKind {
    AnthropicMessages,  // the Anthropic Messages API
    OpenAiCompatible,   // any service that speaks OpenAI's chat completions, local servers included
};

// Everything that names a service, in the order the screens offer them.
struct ServiceNames {
    ServiceKind kind;
    // In the settings file and the keyring.
    std::string_view id;
    // As a user reads it.
    const char* title;
    // The environment variable whose key wins over a saved one.
    const char* key_variable;
};
inline constexpr std::array<ServiceNames, 2> SERVICES{{
    {ServiceKind::AnthropicMessages, "anthropic", "Anthropic Messages API", "ANTHROPIC_API_KEY"},
    {ServiceKind::OpenAiCompatible, "openai_compatible", "OpenAI-compatible", "OPENAI_API_KEY"},
}};

constexpr const ServiceNames& names_of(ServiceKind kind) {
    for (const ServiceNames& names : SERVICES) {
        if (names.kind == kind) return names;
    }
    return SERVICES[0];
}

// The service a settings file or keyring names.
std::optional<ServiceKind> service_from_id(std::string_view id);

// Both time limits of an exchange, unless a test shortens them.
inline constexpr std::chrono::milliseconds EXCHANGE_TIME_LIMIT{30'000};

// Which service is asked, where and how. Made at start-up from the remembered
// choices, with the environment winning (ANTHROPIC_BASE_URL, PENWRIGHT_MODEL); the
// time limits and waits are fixed in production and only tests shorten them.
struct ApiConfig {
    ServiceKind service = ServiceKind::AnthropicMessages;
    // Empty: the service's own address (the Messages API's; the other kind has
    // none). For the Messages API without "/v1"; for the other up to its "/v1".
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

// The remembered choices, each overridden by its environment variable when that is
// set: ANTHROPIC_BASE_URL (for the Messages API only) and PENWRIGHT_MODEL.
ApiConfig api_config_with_environment(ServiceKind service, const std::string& base_url, const std::string& model);

// ANTHROPIC_BASE_URL for the Messages API, or empty when unset; the other service
// has no address variable.
std::string base_url_from_environment(ServiceKind kind);

// PENWRIGHT_MODEL, or empty when unset.
std::string model_from_environment();

// The key variable of the service (ANTHROPIC_API_KEY, OPENAI_API_KEY), or empty when unset.
std::string api_key_from_environment(ServiceKind kind = ServiceKind::AnthropicMessages);

}  // namespace penwright
