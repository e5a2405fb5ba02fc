#include "generation/openai_compatible/chat_service.hpp"

#include <nlohmann/json.hpp>

#include "generation/model_page.hpp"
#include "generation/openai_compatible/chat_answer.hpp"
#include "generation/openai_compatible/chat_stream.hpp"
#include "generation/prompt_assembly.hpp"
#include "generation/request_checks.hpp"

namespace penwright::openai_compatible {

namespace {

constexpr std::string_view CHAT_PATH = "/chat/completions";
constexpr std::string_view MODELS_PATH = "/models";
// Where the user gave the address, for the refusals of request_checks.
constexpr std::string_view ADDRESS_SETTING = "The service's address";
constexpr int MAX_TOKENS = 4096;
constexpr std::string_view NO_ADDRESS_MESSAGE =
    "The OpenAI-compatible service has no address yet: set it in Settings (for example http://127.0.0.1:8080/v1); "
    "no request was sent";
constexpr std::string_view NO_MODEL_MESSAGE =
    "No model is chosen for the OpenAI-compatible service: choose one in Settings; no request was sent";
constexpr std::string_view UNSENDABLE_KEY_MESSAGE =
    "The API key holds a line break or another control character, which a request header cannot carry; no request "
    "was sent";

// Members come out sorted by key. Bytes that are not UTF-8 cannot go into JSON and
// become U+FFFD instead of failing the run.
std::string dumped(const nlohmann::json& body) {
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The token counts come only when asked for, in a last chunk of their own.
std::string request_body(const std::string& model, const std::string& system_text, const std::string& instructions) {
    return dumped({
        {"max_tokens", MAX_TOKENS},
        {"messages", nlohmann::json::array({{{"content", system_text}, {"role", "system"}},
                                            {{"content", instructions}, {"role", "user"}}})},
        {"model", model},
        {"stream", true},
        {"stream_options", {{"include_usage", true}}},
    });
}

std::expected<std::string, ServiceError> endpoint(const ApiConfig& config, std::string_view path) {
    if (config.base_url.empty()) return std::unexpected(std::string{NO_ADDRESS_MESSAGE});
    auto url = endpoint_under(config.base_url, path, ADDRESS_SETTING);
    if (!url) return std::unexpected(ServiceError{std::move(url.error()), ServiceHint::Address});
    return url;
}

// Local servers mostly take no key; they are sent none rather than an empty one.
std::vector<std::pair<std::string, std::string>> key_header(const std::string& api_key) {
    if (api_key.empty()) return {};
    return {{"authorization", "Bearer " + api_key}};
}

std::expected<HttpPost, ServiceError> build_request(const GenerationRequest& request, const ApiConfig& config) {
    if (!fits_in_header(request.api_key))
        return std::unexpected(ServiceError{std::string{UNSENDABLE_KEY_MESSAGE}, ServiceHint::Key});
    auto url = endpoint(config, CHAT_PATH);
    if (!url) return std::unexpected(std::move(url.error()));
    if (config.model.empty()) return std::unexpected(std::string{NO_MODEL_MESSAGE});

    HttpPost post;
    post.url = std::move(*url);
    post.headers = key_header(request.api_key);
    post.headers.emplace_back("content-type", "application/json");
    post.body =
        request_body(config.model, build_system_text(request.system_prompt, request.profile, request.text_format),
                     request.instructions);
    return post;
}

// The list comes in one answer; nothing is paged.
std::expected<HttpGet, ServiceError> build_models_request(const ApiConfig& config, const std::string& api_key,
                                                          const std::string&) {
    if (!fits_in_header(api_key))
        return std::unexpected(ServiceError{std::string{UNSENDABLE_KEY_MESSAGE}, ServiceHint::Key});
    auto url = endpoint(config, MODELS_PATH);
    if (!url) return std::unexpected(std::move(url.error()));
    return HttpGet{std::move(*url), key_header(api_key)};
}

std::expected<ModelPage, std::string> read_models(std::string_view body) {
    auto page = read_model_page(body);
    if (!page) return std::unexpected(std::string{BAD_JSON_PREFIX}.append(page.error()));
    page->has_more = false;
    return page;
}

// Servers that check requests strictly refuse a member they do not know, and
// "stream_options" is one that many local servers and proxies do not know. They
// refuse with 400, or 422 where the checks are pydantic's, in words of their own:
// some name the member, others only say that extra members are not allowed. So any
// 400 or 422 answer to a request that carried it is asked again at once without it,
// and that run goes without counts. A request refused for another reason is refused
// again alike, which costs one quick request and hides nothing.
std::optional<HttpPost> fallback_request(const HttpPost& refused, int status) {
    if (status != 400 && status != 422) return std::nullopt;
    nlohmann::json body = nlohmann::json::parse(refused.body, nullptr, false);
    if (!body.is_object() || body.erase("stream_options") == 0) return std::nullopt;
    HttpPost post = refused;
    post.body = dumped(body);
    return post;
}

std::unique_ptr<EventReader> read_events() { return std::make_unique<ChatStream>(); }

std::string unreadable_answer(std::string_view description) { return std::string{BAD_JSON_PREFIX}.append(description); }

// As for the Messages API, plus 503, with which local servers say that they are
// still loading the model.
bool may_retry_status(int status) { return status == 429 || status == 500 || status == 503 || status == 529; }

}  // namespace

const LanguageService CHAT_COMPLETIONS_SERVICE{
    .build_request = build_request,
    .read_events = read_events,
    .read_whole_answer = extract_answer,
    .unreadable_answer = unreadable_answer,
    .may_retry_status = may_retry_status,
    .fallback_request = fallback_request,
    .build_models_request = build_models_request,
    .read_models = read_models,
};

}  // namespace penwright::openai_compatible
