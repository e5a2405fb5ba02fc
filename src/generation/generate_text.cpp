#include "generation/generate_text.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/format_duration.hpp"
#include "common/log.hpp"
#include "generation/event_stream.hpp"
#include "generation/http_client.hpp"
#include "generation/message_stream.hpp"
#include "generation/prompt_assembly.hpp"
#include "generation/request_checks.hpp"
#include "generation/response_cleanup.hpp"
#include "generation/response_extraction.hpp"
#include "generation/stream_cleanup.hpp"

namespace penwright {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int MAX_TOKENS = 4096;
constexpr const char* API_VERSION = "2023-06-01";
constexpr std::string_view REQUEST_FAILED_PREFIX = "Request failed: ";
constexpr const char* UNSENDABLE_KEY_MESSAGE =
    "The API key in ANTHROPIC_API_KEY holds a line break or another control character, which a request "
    "header cannot carry; no request was sent";
constexpr std::size_t MAX_RETRIES = 2;
// Bodies that are not event streams are read whole; a real one is a few kilobytes.
constexpr std::size_t MAX_RESPONSE_BODY = 32u << 20;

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

bool is_event_stream(std::string_view content_type) {
    constexpr std::string_view TYPE = "text/event-stream";
    if (content_type.size() < TYPE.size()) return false;
    for (std::size_t i = 0; i < TYPE.size(); ++i) {
        char c = content_type[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != TYPE[i]) return false;
    }
    return content_type.size() == TYPE.size() || content_type[TYPE.size()] == ';' || content_type[TYPE.size()] == ' ';
}

// The statuses with which the service asks to be tried again.
bool asks_for_retry(int status) { return status == 429 || status == 500 || status == 529; }

// A "retry-after" of whole seconds; the date form is left to the default waits.
std::optional<std::chrono::milliseconds> parse_retry_after(std::string_view value) {
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::chrono::seconds{std::stol(std::string{value})};
}

struct Attempt {
    GenerationEnd end;
    bool retryable = false;
    std::optional<std::chrono::milliseconds> retry_after = std::nullopt;

    static Attempt final(GenerationEnd end) { return {std::move(end), false, std::nullopt}; }
};

// One request and its answer. `passed_on` turns true once any text went to `on_text`.
Attempt attempt(const HttpPost& post, const std::string& instructions, const TextSink& on_text,
                const StopCheck& stop_requested, bool& passed_on) {
    HttpHead head;
    bool streaming = false;
    std::string body;
    bool body_too_large = false;
    EventStreamParser parser;
    MessageStream messages;
    StreamCleanup cleanup{instructions};
    std::vector<ServerEvent> events;
    bool event_too_large = false;

    const auto pass_on = [&](const std::string& piece) {
        if (piece.empty()) return;
        passed_on = true;
        on_text(piece);
    };

    HttpReceiver receiver;
    receiver.on_head = [&](const HttpHead& h) {
        head = h;
        streaming = is_event_stream(h.content_type);
    };
    receiver.on_body = [&](std::string_view bytes) {
        if (!streaming) {
            if (body.size() + bytes.size() > MAX_RESPONSE_BODY) {
                body_too_large = true;
                return false;
            }
            body.append(bytes);
            return true;
        }
        events.clear();
        const bool fits = parser.feed(bytes, events);
        for (const ServerEvent& event : events) {
            const std::string text = messages.take(event);
            if (!text.empty()) pass_on(cleanup.feed(text));
            if (messages.state() != MessageStream::State::Open) return false;
        }
        event_too_large = !fits;
        return fits;
    };
    receiver.stop_requested = stop_requested;

    const auto sent = http_post(post, receiver);
    if (!sent && sent.error().stopped) return Attempt::final({GenerationEnd::How::Stopped, {}});

    if (!streaming) {
        // An answer in one piece, such as the service's error bodies.
        if (!sent) {
            const std::string_view prefix =
                sent.error().stage == HttpError::Stage::Request ? REQUEST_FAILED_PREFIX : BAD_JSON_PREFIX;
            return Attempt::final(GenerationEnd::broken(std::string{prefix}.append(sent.error().description)));
        }
        if (body_too_large) {
            return Attempt::final(
                GenerationEnd::broken(std::string{BAD_JSON_PREFIX}.append("the response is larger than 32 MiB")));
        }
        GenerationOutcome answer = extract_answer(body);
        if (answer.is_error()) {
            return {GenerationEnd::broken(std::move(answer.value)), asks_for_retry(head.status),
                    parse_retry_after(head.retry_after)};
        }
        pass_on(clean_response(answer.value, instructions));
        return Attempt::final({GenerationEnd::How::Complete, {}});
    }

    if (messages.state() == MessageStream::State::Finished) {
        pass_on(cleanup.finish());
        return Attempt::final(
            {messages.hit_length_limit() ? GenerationEnd::How::LengthLimit : GenerationEnd::How::Complete, {}});
    }
    Attempt failed;
    if (messages.state() == MessageStream::State::Failed) {
        failed.end = GenerationEnd::broken(messages.error());
        failed.retryable = messages.error_type() == "overloaded_error";
    } else if (event_too_large) {
        failed.end = GenerationEnd::broken(std::string{REQUEST_FAILED_PREFIX}.append("an event of the answer is larger than 1 MiB"));
    } else if (!sent) {
        failed.end = GenerationEnd::broken(std::string{REQUEST_FAILED_PREFIX}.append(sent.error().description));
    } else {
        failed.end = GenerationEnd::broken(
            std::string{REQUEST_FAILED_PREFIX}.append("the connection closed before the answer was complete"));
    }
    // What arrived before the break stays whole, for the clipboard.
    if (passed_on) pass_on(cleanup.finish());
    return failed;
}

// Sleeps for `wait` unless a stop comes first; false when it did.
bool wait_unless_stopped(std::chrono::milliseconds wait, const StopCheck& stop_requested) {
    const Clock::time_point until = Clock::now() + wait;
    while (true) {
        if (stop_requested && stop_requested()) return false;
        const Clock::time_point now = Clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, STOP_CHECK_INTERVAL));
    }
}

GenerationEnd exchange(const GenerationRequest& request, const ApiConfig& config, const TextSink& on_text,
                       const StopCheck& stop_requested) {
    if (!fits_in_header(request.api_key)) return GenerationEnd::broken(UNSENDABLE_KEY_MESSAGE);
    auto endpoint = messages_endpoint(config.base_url);
    if (!endpoint) return GenerationEnd::broken(std::move(endpoint.error()));

    HttpPost post;
    post.url = std::move(*endpoint);
    post.headers = {{"x-api-key", request.api_key},
                    {"anthropic-version", API_VERSION},
                    {"content-type", "application/json"}};
    post.body = request_body(config.model, build_system_text(request.system_prompt, request.profile),
                             request.instructions);
    post.response_timeout = config.response_timeout;
    post.silence_timeout = config.silence_timeout;

    bool passed_on = false;
    for (std::size_t retry = 0;; ++retry) {
        Attempt result = attempt(post, request.instructions, on_text, stop_requested, passed_on);
        // Text already typed cannot be taken back, so a run never starts over.
        if (!result.retryable || passed_on || retry >= MAX_RETRIES) return std::move(result.end);
        const std::chrono::milliseconds wait = result.retry_after.value_or(config.retry_waits[retry]);
        if (wait > config.longest_retry_wait) return std::move(result.end);
        log().info("Trying again in {}: {}", format_duration(wait), result.end.error);
        if (!wait_unless_stopped(wait, stop_requested)) return {GenerationEnd::How::Stopped, {}};
    }
}

}  // namespace

GenerationEnd stream_text(const GenerationRequest& request, const ApiConfig& config, const TextSink& on_text,
                          const StopCheck& stop_requested) {
    try {
        return exchange(request, config, on_text, stop_requested);
    } catch (const std::exception& e) {
        // Only running out of memory gets here; the worker must still report.
        return GenerationEnd::broken(std::string{REQUEST_FAILED_PREFIX}.append(e.what()));
    }
}

GenerationOutcome generate_text(const std::string& api_key, const std::string& instructions,
                                std::string system_prompt, UserProfile profile, const ApiConfig& config) {
    std::string text;
    const GenerationEnd end =
        stream_text({api_key, instructions, std::move(system_prompt), std::move(profile)}, config,
                    [&text](std::string_view piece) { text.append(piece); });
    if (end.how == GenerationEnd::How::Broken) return GenerationOutcome::error(end.error);
    return GenerationOutcome::text(std::move(text));
}

}  // namespace penwright
