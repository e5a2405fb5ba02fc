#include "generation/generate_text.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "generation/http_client.hpp"
#include "generation/prompt_assembly.hpp"
#include "generation/request_checks.hpp"
#include "generation/response_cleanup.hpp"
#include "generation/response_extraction.hpp"

namespace penwright {

namespace {

constexpr int MAX_TOKENS = 4096;
constexpr const char* API_VERSION = "2023-06-01";
constexpr std::string_view REQUEST_FAILED_PREFIX = "Request failed: ";
constexpr const char* UNSENDABLE_KEY_MESSAGE =
    "The API key in ANTHROPIC_API_KEY holds a line break or another control character, which a request "
    "header cannot carry; no request was sent";

std::string request_body(const std::string& model, const std::string& system_text, const std::string& instructions) {
    const nlohmann::json body = {
        {"max_tokens", MAX_TOKENS},
        {"messages", nlohmann::json::array({{{"content", instructions}, {"role", "user"}}})},
        {"model", model},
        {"system", system_text},
    };
    // Members come out sorted by key. Bytes that are not UTF-8 cannot go into JSON
    // and become U+FFFD instead of failing the run.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

GenerationOutcome exchange(const std::string& api_key, const std::string& instructions,
                           const std::string& system_prompt, const UserProfile& profile, const ApiConfig& config) {
    if (!fits_in_header(api_key)) return GenerationOutcome::error(UNSENDABLE_KEY_MESSAGE);
    auto endpoint = messages_endpoint(config.base_url);
    if (!endpoint) return GenerationOutcome::error(std::move(endpoint.error()));

    HttpPost post;
    post.url = std::move(*endpoint);
    post.headers = {{"x-api-key", api_key}, {"anthropic-version", API_VERSION}, {"content-type", "application/json"}};
    post.body = request_body(config.model, build_system_text(system_prompt, profile), instructions);
    post.response_timeout = config.response_timeout;
    post.body_timeout = config.body_timeout;

    auto response = http_post(post);
    if (!response) {
        const std::string_view prefix =
            response.error().stage == HttpError::Stage::Request ? REQUEST_FAILED_PREFIX : BAD_JSON_PREFIX;
        return GenerationOutcome::error(std::string{prefix}.append(response.error().description));
    }
    // The status code is not examined: the body alone says whether there is an answer.
    GenerationOutcome answer = extract_answer(response->body);
    if (answer.is_error()) return answer;
    return GenerationOutcome::text(clean_response(answer.value, instructions));
}

}  // namespace

GenerationOutcome generate_text(const std::string& api_key, const std::string& instructions,
                                std::string system_prompt, UserProfile profile, const ApiConfig& config) {
    try {
        return exchange(api_key, instructions, system_prompt, profile, config);
    } catch (const std::exception& e) {
        // Only running out of memory gets here; the worker must still report.
        return GenerationOutcome::error(std::string{REQUEST_FAILED_PREFIX}.append(e.what()));
    }
}

}  // namespace penwright
