#include "generation/anthropic/messages_service.hpp"

#include <nlohmann/json.hpp>

#include "generation/anthropic/message_stream.hpp"
#include "generation/anthropic/response_extraction.hpp"
#include "generation/model_page.hpp"
#include "generation/prompt_assembly.hpp"
#include "generation/request_checks.hpp"

namespace penwright::anthropic {

namespace {

constexpr std::string_view MESSAGES_PATH = "/v1/messages";
// The largest page the service gives; its default is 20.
constexpr std::string_view MODELS_PATH = "/v1/models?limit=1000";
// The address comes from ANTHROPIC_BASE_URL or from Settings; the program says which.
constexpr std::string_view BASE_URL_SETTING = "The service's address";
constexpr const char* API_VERSION = "2023-06-01";
constexpr int MAX_TOKENS = 4096;
constexpr std::string_view UNSENDABLE_KEY_MESSAGE =
    "The API key holds a line break or another control character, which a request header cannot carry; no request "
    "was sent";

std::string request_body(const std::string& model, const std::string& system_text, const std::string& instructions) {
    const nlohmann::json body = {
        {"max_tokens", MAX_TOKENS},
        {"messages", nlohmann::json::array({{{"content", instructions}, {"role", "user"}}})},
        {"model", model},
        {"stream", true},
        {"system", system_text},
    };
    // Members come out sorted by key. Bytes that are not UTF-8 cannot go into JSON
    // and become U+FFFD instead of failing the run.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<HttpPost, ServiceError> build_request(const GenerationRequest& request, const ApiConfig& config) {
    if (!fits_in_header(request.api_key))
        return std::unexpected(ServiceError{std::string{UNSENDABLE_KEY_MESSAGE}, ServiceHint::Key});
    auto endpoint =
        endpoint_under(config.base_url.empty() ? DEFAULT_BASE_URL : config.base_url, MESSAGES_PATH, BASE_URL_SETTING);
    if (!endpoint) return std::unexpected(ServiceError{std::move(endpoint.error()), ServiceHint::Address});

    HttpPost post;
    post.url = std::move(*endpoint);
    post.headers = {
        {"x-api-key", request.api_key}, {"anthropic-version", API_VERSION}, {"content-type", "application/json"}};
    post.body = request_body(config.model.empty() ? DEFAULT_MODEL : config.model,
                             build_system_text(request.system_prompt, request.profile, request.text_format),
                             request.instructions);
    return post;
}

std::unique_ptr<EventReader> read_events() { return std::make_unique<MessageStream>(); }

std::string unreadable_answer(std::string_view description) { return std::string{BAD_JSON_PREFIX}.append(description); }

// The statuses with which the service asks to be tried again: rate limited,
// failed inside, overloaded.
bool may_retry_status(int status) { return status == 429 || status == 500 || status == 529; }

// The same headers as a run's request, so that "Check" tries the key as a run would.
std::expected<HttpGet, ServiceError> build_models_request(const ApiConfig& config, const std::string& api_key,
                                                          const std::string& after_id) {
    if (!fits_in_header(api_key))
        return std::unexpected(ServiceError{std::string{UNSENDABLE_KEY_MESSAGE}, ServiceHint::Key});
    auto endpoint =
        endpoint_under(config.base_url.empty() ? DEFAULT_BASE_URL : config.base_url, MODELS_PATH, BASE_URL_SETTING);
    if (!endpoint) return std::unexpected(ServiceError{std::move(endpoint.error()), ServiceHint::Address});
    HttpGet get;
    get.url = std::move(*endpoint);
    // Model ids are plain words; anything else is escaped so that the address stays whole.
    if (!after_id.empty()) get.url.append("&after_id=").append(escaped_for_query(after_id));
    get.headers = {{"x-api-key", api_key}, {"anthropic-version", API_VERSION}};
    return get;
}

std::expected<ModelPage, std::string> read_models(std::string_view body) {
    auto page = read_model_page(body);
    if (!page) return std::unexpected(std::string{BAD_JSON_PREFIX}.append(page.error()));
    return page;
}

}  // namespace

const LanguageService MESSAGES_SERVICE{
    .build_request = build_request,
    .read_events = read_events,
    .read_whole_answer = extract_answer,
    .unreadable_answer = unreadable_answer,
    .may_retry_status = may_retry_status,
    .fallback_request = nullptr,  // its requests carry nothing a server may refuse
    .build_models_request = build_models_request,
    .read_models = read_models,
};

}  // namespace penwright::anthropic
