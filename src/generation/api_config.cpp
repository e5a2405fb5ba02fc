/*
 * Gathers the service's address, model and key from the environment, which wins over the
 * remembered choices. Address and model treat a variable set to nothing as unset, so an empty one
 * cannot wipe out a remembered choice.
 */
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

std::optional<ServiceKind> service_from_id(std::string_view id) {
    for (const ServiceNames& names : SERVICES) {
        if (names.id == id) return names.kind;
    }
    return std::nullopt;
}

ApiConfig api_config_with_environment(ServiceKind service, const std::string& base_url, const std::string& model) {
    ApiConfig config;
    config.service = service;
    config.base_url = base_url;
    config.model = model;
    // The remembered values are already in place, so an empty result here leaves them standing.
    // For the OpenAI-compatible service it is always empty.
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
    // Read without setting(), since an unset and an empty variable both come out as an empty
    // string anyway.
    const char* key = std::getenv(names_of(kind).key_variable);
    return key != nullptr ? key : "";
}

}  // namespace penwright
