#include "generation/api_config.hpp"

#include <cstdlib>
#include <utility>

namespace penwright {

namespace {

// Unset and empty both mean "use the default".
const char* setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::string_view service_name(ServiceKind kind) {
    switch (kind) {
        case ServiceKind::AnthropicMessages: return "anthropic";
        case ServiceKind::OpenAiCompatible: return "openai_compatible";
    }
    return "anthropic";
}

std::optional<ServiceKind> service_from_name(std::string_view name) {
    for (const ServiceKind kind : {ServiceKind::AnthropicMessages, ServiceKind::OpenAiCompatible}) {
        if (service_name(kind) == name) return kind;
    }
    return std::nullopt;
}

const char* api_key_variable(ServiceKind kind) {
    return kind == ServiceKind::OpenAiCompatible ? "OPENAI_API_KEY" : "ANTHROPIC_API_KEY";
}

ApiConfig api_config_with_environment(ServiceKind service, const std::string& base_url, const std::string& model) {
    ApiConfig config;
    config.service = service;
    config.base_url = base_url;
    config.model = model;
    if (std::string url = base_url_from_environment(service); !url.empty()) config.base_url = std::move(url);
    if (const char* from_environment = setting("PENWRIGHT_MODEL")) config.model = from_environment;
    return config;
}

std::string base_url_from_environment(ServiceKind kind) {
    const char* url = kind == ServiceKind::AnthropicMessages ? setting("ANTHROPIC_BASE_URL") : nullptr;
    return url != nullptr ? url : "";
}

std::string model_from_environment() {
    const char* model = setting("PENWRIGHT_MODEL");
    return model != nullptr ? model : "";
}

std::string api_key_from_environment(ServiceKind kind) {
    const char* key = std::getenv(api_key_variable(kind));
    return key != nullptr ? key : "";
}

}  // namespace penwright
