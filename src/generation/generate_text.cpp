// The exchange with a language-model service, whichever it is: one request at a
// time with its time limits and STOP, the retries, the streamed clean-up, the
// thinking notes and the text sink. What a service's requests and answers look
// like is its own folder's business (language_service.hpp).

#include "generation/generate_text.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "common/format_duration.hpp"
#include "common/log.hpp"
#include "generation/ascii_case.hpp"
#include "generation/event_stream.hpp"
#include "generation/http_client.hpp"
#include "generation/language_service.hpp"
#include "generation/leading_thinking.hpp"
#include "generation/markdown_to_plain.hpp"
#include "generation/response_cleanup.hpp"
#include "generation/stream_cleanup.hpp"

namespace penwright {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view REQUEST_FAILED_PREFIX = "Request failed: ";
constexpr std::size_t MAX_RETRIES = 2;
// Bodies that are not event streams are read whole; a real one is a few kilobytes.
constexpr std::size_t MAX_RESPONSE_BODY = 32u << 20;
// An answer that was all thinking, ended by the model or by its token limit.
constexpr std::string_view ONLY_THOUGHT_MESSAGE =
    "The model only thought and gave no answer, so nothing was typed. Try again, or choose another model.";
constexpr std::string_view THOUGHT_TO_THE_LIMIT_MESSAGE =
    "The model used up its token limit thinking and gave no answer, so nothing was typed. Try shorter "
    "instructions, or choose a model that thinks less.";

GenerationEnd request_failed(std::string_view description) {
    return GenerationEnd::broken(std::string{REQUEST_FAILED_PREFIX}.append(description));
}

bool is_event_stream(std::string_view content_type) {
    constexpr std::string_view TYPE = "text/event-stream";
    return starts_with_ignoring_case(content_type, TYPE) &&
           (content_type.size() == TYPE.size() || content_type[TYPE.size()] == ';' || content_type[TYPE.size()] == ' ');
}

// A "retry-after" of whole seconds; the date form is left to the default waits.
std::optional<std::chrono::milliseconds> parse_retry_after(std::string_view value) {
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::chrono::seconds{std::stol(std::string{value})};
}

// The leading think block dropped, then the streamed clean-up, followed for plain
// text by the Markdown conversion. The clean-up comes second so that the opening
// it looks at is the answer's, not the model's thoughts.
class TextStages {
public:
    TextStages(const std::string& instructions, TextFormat format) : cleanup_{instructions} {
        if (format == TextFormat::Plain) plain_.emplace();
    }
    std::string feed(std::string_view piece) {
        std::string cleaned = cleanup_.feed(thinking_.feed(piece));
        return plain_ ? plain_->feed(cleaned) : cleaned;
    }
    std::string finish() {
        std::string text = cleanup_.feed(thinking_.finish());
        text.append(cleanup_.finish());
        if (!plain_) return text;
        text = plain_->feed(text);
        return text.append(plain_->finish());
    }
    const LeadingThinkingStream& thinking() const { return thinking_; }

private:
    LeadingThinkingStream thinking_;
    StreamCleanup cleanup_;
    std::optional<MarkdownToPlainStream> plain_;
};

// Tells the caller once that a leading think block began and once that it ended,
// even when both fall within one piece of text.
class ThinkingNotes {
public:
    explicit ThinkingNotes(const ThinkingNote& note) : note_{note} {}
    void follow(const LeadingThinkingStream& thinking) {
        if (thinking.began() && !began_) {
            began_ = true;
            tell(true);
        }
        if (began_ && !thinking.thinking()) end();
    }
    // The request is over; a block still open ends with it.
    void end() {
        if (began_ && !ended_) {
            ended_ = true;
            tell(false);
        }
    }

private:
    void tell(bool thinking) const {
        if (note_) note_(thinking);
    }
    const ThinkingNote& note_;
    bool began_ = false;
    bool ended_ = false;
};

struct Attempt {
    GenerationEnd end;
    bool retryable = false;
    std::optional<std::chrono::milliseconds> retry_after = std::nullopt;
    // The request to send at once in place of the refused one.
    std::optional<HttpPost> fallback = std::nullopt;

    static Attempt final(GenerationEnd end) { return {std::move(end), false, std::nullopt}; }
};

GenerationEnd ended(GenerationEnd::How how, TokenUsage usage) {
    GenerationEnd end{how, {}};
    end.usage = usage;
    return end;
}

// What one attempt needs; the same for every attempt of a run but for the request,
// which a fallback may replace.
struct Exchange {
    const LanguageService& service;
    HttpPost post;
    HttpTimeLimits limits;
    const std::string& instructions;
    TextFormat text_format;
    const TextSink& on_text;
    const StopCheck& stop_requested;
    const ThinkingNote& on_thinking;
};

// One request and its answer. `passed_on` turns true once any text went to `on_text`.
Attempt attempt(const Exchange& x, bool& passed_on, ThinkingNotes& notes) {
    HttpHead head;
    bool streaming = false;
    std::string body;
    bool body_too_large = false;
    EventStreamParser parser;
    const std::unique_ptr<EventReader> reader = x.service.read_events();
    TextStages stages{x.instructions, x.text_format};
    std::vector<ServerEvent> events;
    bool event_too_large = false;

    const auto pass_on = [&](const std::string& piece) {
        if (piece.empty()) return;
        passed_on = true;
        x.on_text(piece);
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
            const std::string text = reader->take(event);
            if (!text.empty()) {
                // The end of the thinking is told before the answer's first piece.
                const std::string answer = stages.feed(text);
                notes.follow(stages.thinking());
                pass_on(answer);
            }
            if (reader->state() != EventReader::State::Open) return false;
        }
        event_too_large = !fits;
        return fits;
    };
    receiver.stop_requested = x.stop_requested;

    const auto sent = http_post(x.post, x.limits, receiver);
    if (!sent && sent.error().stopped) return Attempt::final(ended(GenerationEnd::How::Stopped, reader->usage()));

    if (!streaming) {
        // An answer in one piece, such as the service's error bodies.
        if (!sent) {
            const std::string& description = sent.error().description;
            return Attempt::final(sent.error().stage == HttpError::Stage::Request
                                      ? request_failed(description)
                                      : GenerationEnd::broken(x.service.unreadable_answer(description)));
        }
        if (body_too_large) {
            return Attempt::final(
                GenerationEnd::broken(x.service.unreadable_answer("the response is larger than 32 MiB")));
        }
        GenerationOutcome answer = x.service.read_whole_answer(body);
        if (answer.is_error()) {
            Attempt refused{GenerationEnd::broken(std::move(answer.value), answer.hint),
                            x.service.may_retry_status(head.status), parse_retry_after(head.retry_after)};
            if (x.service.fallback_request != nullptr)
                refused.fallback = x.service.fallback_request(x.post, head.status);
            return refused;
        }
        const AnswerAfterThinking after_thinking = drop_leading_thinking(answer.value);
        if (after_thinking.unclosed) return Attempt::final(GenerationEnd::broken(std::string{ONLY_THOUGHT_MESSAGE}));
        const std::string cleaned = clean_response(after_thinking.text, x.instructions);
        pass_on(x.text_format == TextFormat::Plain ? markdown_to_plain(cleaned) : cleaned);
        return Attempt::final({GenerationEnd::How::Complete, {}});
    }

    if (reader->state() == EventReader::State::Finished) {
        pass_on(stages.finish());
        if (stages.thinking().unclosed()) {
            GenerationEnd end = GenerationEnd::broken(
                std::string{reader->hit_length_limit() ? THOUGHT_TO_THE_LIMIT_MESSAGE : ONLY_THOUGHT_MESSAGE});
            end.usage = reader->usage();
            return Attempt::final(std::move(end));
        }
        return Attempt::final(
            ended(reader->hit_length_limit() ? GenerationEnd::How::LengthLimit : GenerationEnd::How::Complete,
                  reader->usage()));
    }
    Attempt failed;
    if (reader->state() == EventReader::State::Failed) {
        failed.end = GenerationEnd::broken(reader->error(), reader->hint());
        failed.retryable = reader->may_retry();
    } else if (event_too_large) {
        failed.end = request_failed("an event of the answer is larger than 1 MiB");
    } else if (!sent) {
        failed.end = request_failed(sent.error().description);
    } else {
        failed.end = request_failed("the connection closed before the answer was complete");
    }
    failed.end.usage = reader->usage();
    // What arrived before the break stays whole, for the clipboard.
    if (passed_on) pass_on(stages.finish());
    return failed;
}

Attempt attempt(const Exchange& x, bool& passed_on) {
    ThinkingNotes notes{x.on_thinking};
    Attempt result = attempt(x, passed_on, notes);
    notes.end();
    return result;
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
                       const StopCheck& stop_requested, const ThinkingNote& on_thinking) {
    const LanguageService& service = language_service(config.service);
    auto post = service.build_request(request, config);
    if (!post) return GenerationEnd::broken(std::move(post.error()));
    Exchange x{service,
               std::move(*post),
               {config.response_timeout, config.silence_timeout},
               request.instructions,
               request.text_format,
               on_text,
               stop_requested,
               on_thinking};

    bool passed_on = false;
    for (std::size_t retry = 0;;) {
        Attempt result = attempt(x, passed_on);
        // A refusal comes before any text. The fallback has nothing left to drop, so
        // this happens once at most, and counts as no retry.
        if (result.fallback && !passed_on) {
            log().info("Asking again without the extras the service refused: {}", result.end.error);
            x.post = std::move(*result.fallback);
            continue;
        }
        // Text already typed cannot be taken back, so a run never starts over.
        if (!result.retryable || passed_on || retry >= MAX_RETRIES) return std::move(result.end);
        const std::chrono::milliseconds wait = result.retry_after.value_or(config.retry_waits[retry]);
        ++retry;
        if (wait > config.longest_retry_wait) return std::move(result.end);
        log().info("Trying again in {}: {}", format_duration(wait), result.end.error);
        if (!wait_unless_stopped(wait, stop_requested)) return {GenerationEnd::How::Stopped, {}};
    }
}

}  // namespace

GenerationEnd stream_text(const GenerationRequest& request, const ApiConfig& config, const TextSink& on_text,
                          const StopCheck& stop_requested, const ThinkingNote& on_thinking) {
    try {
        return exchange(request, config, on_text, stop_requested, on_thinking);
    } catch (const std::exception& e) {
        // Only running out of memory gets here; the worker must still report.
        return request_failed(e.what());
    }
}

}  // namespace penwright
