#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "generation/api_config.hpp"
#include "generation/event_reader.hpp"
#include "generation/generate_text.hpp"
#include "generation/generation_outcome.hpp"
#include "generation/http_client.hpp"
#include "generation/model_page.hpp"

namespace penwright {

// What the exchange (generate_text.cpp) needs to know of one language-model
// service; everything else about a service stays in its folder. Each service is
// one constant of this type, listed by language_service().
struct LanguageService {
    // The request of one run, address, headers and body, or the message saying why
    // none may be sent.
    std::expected<HttpPost, ServiceError> (*build_request)(const GenerationRequest& request, const ApiConfig& config);
    // A reader for the events of a streamed answer (text/event-stream).
    std::unique_ptr<EventReader> (*read_events)();
    // An answer that came in one piece, mostly the service's error bodies: the
    // model's text before clean-up, or the message for the user.
    GenerationOutcome (*read_whole_answer)(std::string_view body);
    // The message for an answer whose body could not be read whole.
    std::string (*unreadable_answer)(std::string_view description);
    // Whether an error answer with this HTTP status may be tried again.
    bool (*may_retry_status)(int status);
    // For a request the service refused with this HTTP status, the same request
    // without the extras a stricter server does not take, to be sent at once in its
    // place; nothing when there is no such request (it never is for a request given
    // back by this). Null for a service that asks for no extras.
    std::optional<HttpPost> (*fallback_request)(const HttpPost& refused, int status);
    // The request for one page of the models the service offers, the first when
    // `after_id` is empty, or the message saying why none may be sent.
    std::expected<HttpGet, ServiceError> (*build_models_request)(const ApiConfig& config, const std::string& api_key,
                                                                 const std::string& after_id);
    // A successful answer to it, or the message for the user.
    std::expected<ModelPage, std::string> (*read_models)(std::string_view body);
};

const LanguageService& language_service(ServiceKind kind);

// The address the text of a run goes to: the configured one, or the service's own
// (https://api.anthropic.com); empty when there is none yet.
std::string service_address(const ApiConfig& config);

}  // namespace penwright
