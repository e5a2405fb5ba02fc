#include "generation/language_service.hpp"

#include "generation/anthropic/messages_service.hpp"
#include "generation/openai_compatible/chat_service.hpp"

namespace penwright {

// One entry per service; a new service is one folder beside anthropic/ and one case.
const LanguageService& language_service(ServiceKind kind) {
    switch (kind) {
        case ServiceKind::AnthropicMessages: return anthropic::MESSAGES_SERVICE;
        case ServiceKind::OpenAiCompatible: return openai_compatible::CHAT_COMPLETIONS_SERVICE;
    }
    return anthropic::MESSAGES_SERVICE;  // not reached: the cases cover every kind
}

std::string service_address(const ApiConfig& config) {
    if (!config.base_url.empty() || config.service != ServiceKind::AnthropicMessages) return config.base_url;
    return anthropic::DEFAULT_BASE_URL;
}

}  // namespace penwright
