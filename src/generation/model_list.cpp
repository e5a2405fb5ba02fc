/*
 * Asks a language service for its model ids and joins the pages into one list. list_models guards
 * collect, which calls fetch_page in a loop and passes the last id of one page on as the start of
 * the next. The service object builds the requests and reads the answers, while this code handles
 * transfer, size limit and HTTP status. The first page that fails ends the listing, and the ids
 * gathered before it are not returned.
 */
#include "generation/model_list.hpp"

#include <exception>

#include "generation/http_client.hpp"
#include "generation/language_service.hpp"

namespace penwright {

namespace {

constexpr std::string_view REQUEST_FAILED_PREFIX = "Request failed: ";
// A list of a thousand models is a few hundred kilobytes.
constexpr std::size_t MAX_BODY = 8u << 20;
// Pages of up to a thousand models; more pages than this mean a service that never says it is done.
constexpr int MAX_PAGES = 20;

std::expected<ModelPage, ServiceError> fetch_page(const LanguageService& service, const ApiConfig& config,
                                                  const std::string& api_key, const std::string& after_id,
                                                  const std::function<bool()>& stop_requested) {
    auto get = service.build_models_request(config, api_key, after_id);
    if (!get) return std::unexpected(std::move(get.error()));

    HttpHead head;
    std::string body;
    bool too_large = false;
    HttpReceiver receiver;
    receiver.on_head = [&head](const HttpHead& h) { head = h; };
    receiver.on_body = [&body, &too_large](std::string_view bytes) {
        // Tested before appending, so body never exceeds MAX_BODY: exactly 8 MiB still fits, one
        // byte more sets the flag.
        if (body.size() + bytes.size() > MAX_BODY) {
            too_large = true;
            return false;
        }
        body.append(bytes);
        return true;
    };
    receiver.stop_requested = stop_requested;

    const auto got = http_get(*get, {config.response_timeout, config.silence_timeout}, receiver);
    if (!got) {
        // A requested stop also arrives as an error, so it is singled out before the rest are
        // worded as failures.
        if (got.error().stopped) return std::unexpected(std::string{"Stopped"});
        return std::unexpected(got.error().stage == HttpError::Stage::Request
                                   ? std::string{REQUEST_FAILED_PREFIX}.append(got.error().description)
                                   : service.unreadable_answer(got.error().description));
    }
    if (too_large) return std::unexpected(service.unreadable_answer("the response is larger than 8 MiB"));
    if (head.status < 200 || head.status >= 300) {
        // The service's error body, read as a run reads it, in words and with its hint.
        const GenerationOutcome answer = service.read_whole_answer(body);
        if (answer.is_error()) return std::unexpected(ServiceError{answer.value, answer.hint});
        // Reached when the body does not read as an error; a 502 then still gives its number.
        return std::unexpected("The service answered with HTTP status " + std::to_string(head.status));
    }
    return service.read_models(body);
}

std::expected<std::vector<std::string>, ServiceError> collect(const ApiConfig& config, const std::string& api_key,
                                                              const std::function<bool()>& stop_requested) {
    const LanguageService& service = language_service(config.service);
    std::vector<std::string> ids;
    std::string after_id;
    // Reaching MAX_PAGES is no error: the ids of the first 20 pages are returned.
    for (int page = 0; page < MAX_PAGES; ++page) {
        auto got = fetch_page(service, config, api_key, after_id, stop_requested);
        if (!got) return std::unexpected(std::move(got.error()));
        ids.insert(ids.end(), got->ids.begin(), got->ids.end());
        // A page that names no next start cannot be followed.
        if (!got->has_more || got->last_id.empty() || got->last_id == after_id) break;
        // Differs from the previous start here; a repeated last_id has already ended the loop, as
        // it would request the same page again.
        after_id = got->last_id;
    }
    return ids;
}

}  // namespace

std::expected<std::vector<std::string>, ServiceError> list_models(const ApiConfig& config, const std::string& api_key,
                                                                  const std::function<bool()>& stop_requested) {
    // Turns exceptions such as std::bad_alloc into the error value callers already handle.
    try {
        return collect(config, api_key, stop_requested);
    } catch (const std::exception& e) {
        return std::unexpected(std::string{REQUEST_FAILED_PREFIX}.append(e.what()));
    }
}

}  // namespace penwright
