#include "generation/api_config.hpp"

#include <cstdlib>

namespace penwright {

namespace {

// Unset and empty both mean "use the default".
const char* setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

ApiConfig api_config_from_environment() {
    ApiConfig config;
    if (const char* url = setting("ANTHROPIC_BASE_URL")) config.base_url = url;
    if (const char* model = setting("PENWRIGHT_MODEL")) config.model = model;
    return config;
}

std::string api_key_from_environment() {
    const char* key = std::getenv("ANTHROPIC_API_KEY");
    return key != nullptr ? key : "";
}

}  // namespace penwright
