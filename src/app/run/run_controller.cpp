#include "app/run/run_controller.hpp"

#include <algorithm>
#include <utility>

#include "app/detached_worker.hpp"
#include "app/run/consent_words.hpp"
#include "app/service/api_key_source.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "generation/generate_text.hpp"
#include "typing/keyboard.hpp"

namespace penwright {

const char* const NO_API_KEY_MESSAGE =
    "No API key is set. Open Settings and paste your key under \"Writing service\", then press Save.";

namespace {

inline constexpr const char* NOTHING_TO_TYPE = "The answer had nothing to type.";
inline constexpr const char* EMPTY_TEXT = "The text is empty: there is nothing to type or copy.";

void copy_to_clipboard(const AppState& s, const Run& run) {
    if (!s.set_clipboard) return;
    if (auto written = s.set_clipboard(run.answer); !written)
        log().error("Failed to set clipboard contents: {}", written.error());
}

// Errors are logged whole; the screen shows at most SHOWN_ERROR_LENGTH characters.
void show_error(AppState& s, std::string message) {
    message = with_settings_hints(std::move(message), s.key.source, !model_from_environment().empty());
    log().error("{}", message);
    s.error_message = shorten_for_screen(std::move(message));
}

// The typing worker follows the run's feed from its first text on.
void start_typing(AppState& s, Run& run) {
    run.phase = RunPhase::Typing;
    TypingEnvironment env = run.granted && s.typing_route.consent
                                ? s.typing_route.consent->typing_environment(run.granted, run.untypeable)
                                : s.typing_route.environment(s.own_window);
    spawn_detached([job = TypingJob{run.number, s.profile.typing_speed_wpm, run.feed, run.choices.line_breaks},
                    reports = s.report_tx, stop = run.stop,
                    env = std::move(env)] { run_typing(job, reports, stop, env); });
}

// A portal run types only a whole answer, checked against the desktop's layout
// first: what it cannot type is said before the first key, never dropped unsaid.
void check_then_type(AppState& s, Run& run) {
    run.untypeable = s.typing_route.consent->untypeable(run.answer);
    if (run.untypeable.empty()) {
        start_typing(s, run);
        return;
    }
    run.phase = RunPhase::ConfirmingMissing;
}

// The desktop's answer to a portal run's question: its countdown starts now, or
// the run ends in words.
void take_desktop_answer(AppState& s, Run& run, std::expected<DesktopGrant, GrantFailure> answer) {
    if (!answer) {
        if (answer.error().kind == GrantFailure::Kind::Stopped) return;
        if (!run.answer.empty()) copy_to_clipboard(s, run);
        show_error(s, grant_failure_message(answer.error()));
        run.phase = RunPhase::Failed;
        return;
    }
    run.granted = std::move(answer->session);
    run.phase = RunPhase::Countdown;
    run.started = std::chrono::steady_clock::now();
}

// The desktop's "remote control" sign goes when the run does.
void close_portal_once_ended(Run& run) {
    if (!run.granted || !has_ended(run.phase)) return;
    run.granted->close();
    run.granted.reset();
}

// Asked before the countdown, so no key goes into the desktop's question or the
// window behind it; the answer comes as a RunResult.
void ask_desktop(AppState& s, Run& run) {
    run.phase = RunPhase::AskingDesktop;
    spawn_detached([ask = s.typing_route.consent->ask, tx = s.result_tx, number = run.number, stop = run.stop] {
        auto answer = ask([&stop] { return stop->load(std::memory_order_relaxed); });
        tx.send(RunResult{number, {}, std::nullopt, std::move(answer)});
    });
}

// The last run goes whole, with all it held; the new one has a token of its own.
Run& replace_run(AppState& s, MonotonicTime now, const Settings& choices) {
    const std::uint64_t number = s.run ? s.run->number + 1 : 1;
    s.run.emplace();
    s.run->number = number;
    s.run->started = now;
    s.run->choices = choices;
    return *s.run;
}

// Asks for the run's text: the generation worker feeds the run's feed and sends
// the GUI the same pieces.
void begin_writing(AppState& s, Run& run) {
    run.phase = RunPhase::Writing;
    spawn_detached([tx = s.result_tx, number = run.number, stop = run.stop, feed = run.feed,
                    request = GenerationRequest{s.api_key, s.instructions, s.system_prompt, s.profile,
                                                run.choices.text_format},
                    config = s.api_config] {
        // The typing worker reads the answer straight from the feed; the GUI gets
        // the same pieces to show and, at the end, to put on the clipboard.
        const GenerationEnd end = stream_text(
            request, config,
            [&](std::string_view piece) {
                feed->append(piece);
                tx.send(RunResult{number, std::string{piece}, std::nullopt});
            },
            [&stop] { return stop->load(std::memory_order_relaxed); });
        feed->end(end.how == GenerationEnd::How::Complete || end.how == GenerationEnd::How::LengthLimit ? std::string{}
                  : end.how == GenerationEnd::How::Broken                                               ? end.error
                                                          : std::string{"stopped"});
        // The pump drops it if the run was stopped meanwhile; the send is dropped
        // silently if the window is gone.
        tx.send(RunResult{number, {}, end});
    });
}

// A text shown before typing waits for the user once its answer has ended:
// nothing goes to the clipboard or the keyboard before they say so. A break keeps
// what arrived, with the reason in red, for the user to use or ask again.
void take_end_for_review(AppState& s, Run& run, const GenerationEnd& end) {
    using How = GenerationEnd::How;
    if (end.how == How::Broken) show_error(s, end.error);
    if (run.answer.empty()) {
        if (end.how != How::Broken) s.error_message = NOTHING_TO_TYPE;
        run.phase = RunPhase::Failed;
        return;
    }
    run.length_limited = end.how == How::LengthLimit;
    run.phase = RunPhase::Review;
}

void take_end(AppState& s, Run& run, const GenerationEnd& end) {
    using How = GenerationEnd::How;
    if (end.how == How::Stopped) return;
    if (run.choices.review_first) return take_end_for_review(s, run, end);
    if (!run.answer.empty()) copy_to_clipboard(s, run);  // what arrived: the whole answer, or all there is of it
    if (end.how == How::Broken) {
        // Once typing has begun its worker reports the break with what it typed.
        if (run.phase == RunPhase::Writing) {
            show_error(s, end.error);
            run.phase = RunPhase::Failed;
        }
        return;
    }
    run.length_limited = end.how == How::LengthLimit;
    if (run.phase == RunPhase::Writing && run.granted && !run.answer.empty()) {
        check_then_type(s, run);
        return;
    }
    if (run.phase == RunPhase::Writing) {
        // Nothing to type: end the run now instead of waiting for a typing report
        // that never comes.
        s.error_message = NOTHING_TO_TYPE;
        run.phase = RunPhase::Failed;
    }
}

void take_result(AppState& s, RunResult result) {
    // Only the current run's, and only while it runs: a run stopped while
    // writing is over, whatever its request brings back later.
    if (!run_in_progress(s) || result.run_number != s.run->number) {
        // A session the desktop allowed after its run ended is closed at once.
        if (result.desktop && result.desktop->has_value()) (*result.desktop)->session->close();
        return;
    }
    Run& run = *s.run;
    if (result.desktop) {
        if (run.phase == RunPhase::AskingDesktop) take_desktop_answer(s, run, std::move(*result.desktop));
        return;
    }
    if (!result.text.empty()) {
        run.answer += result.text;
        run.received_characters += decode_utf8(result.text).size();
        if (run.phase == RunPhase::Writing && !run.choices.review_first && !run.granted) start_typing(s, run);
    }
    if (result.end) take_end(s, run, *result.end);
}

RunPhase phase_of(TypingWait wait) {
    switch (wait) {
        case TypingWait::ForTarget: return RunPhase::WaitingForWindow;
        case TypingWait::FocusLost: return RunPhase::PausedFocusLost;
        case TypingWait::ModifierHeld: return RunPhase::PausedModifierHeld;
        case TypingWait::NoWait: break;
    }
    return RunPhase::Typing;
}

void take_report(AppState& s, TypingReport report) {
    if (!s.run || report.run_number != s.run->number || !typing_under_way(s.run->phase)) return;
    Run& run = *s.run;
    switch (report.kind) {
        case TypingReport::Kind::Progress: run.typed_characters = report.typed; break;
        case TypingReport::Kind::Wait: run.phase = phase_of(report.wait); break;
        case TypingReport::Kind::Finished:
            run.typed_characters = report.typed;
            run.phase = run.length_limited ? RunPhase::LengthLimit : RunPhase::Done;
            s.error_message.reset();
            break;
        case TypingReport::Kind::Failed:
            show_error(s, std::move(report.message));
            run.phase = RunPhase::Failed;
            break;
        case TypingReport::Kind::KeyboardUnavailable: s.typing_route.system_keys = check_typing_available(); break;
    }
}

}  // namespace

const char* const LENGTH_LIMIT_MESSAGE = "The answer reached its length limit and may stop mid-sentence.";

std::string shorten_for_screen(std::string message) {
    std::size_t pos = 0;
    std::size_t characters = 0;
    std::size_t cut = 0;  // where the kept part ends, once the "..." is counted in
    while (pos < message.size()) {
        if (characters == SHOWN_ERROR_LENGTH - 3) cut = pos;
        next_code_point(message, pos);
        if (++characters > SHOWN_ERROR_LENGTH) {
            message.resize(cut);
            return message + "...";
        }
    }
    return message;
}

std::string typing_finished_message(std::size_t characters) {
    return "Typed " + std::to_string(characters) + " characters. The whole text is on the clipboard.";
}

std::string copied_message(std::size_t characters) {
    return "Copied " + std::to_string(characters) + " characters to the clipboard. Nothing was typed.";
}

bool run_in_progress(const AppState& s) { return s.run && under_way(s.run->phase); }

bool text_in_review(const AppState& s) { return s.run && s.run->phase == RunPhase::Review; }

bool run_unfinished(const AppState& s) { return s.run && !has_ended(s.run->phase); }

void start_countdown(AppState& s, MonotonicTime now) {
    if (run_unfinished(s)) return;
    if (s.run && s.run->stopped_at && now >= *s.run->stopped_at && now - *s.run->stopped_at < START_LOCK) return;
    // Servers on this computer mostly take no key; the other service always needs one.
    if (s.api_key.empty() && s.api_config.service == ServiceKind::AnthropicMessages) {
        s.error_message = NO_API_KEY_MESSAGE;
        return;
    }
    Run& run = replace_run(s, now, s.settings);
    if (run.choices.review_first) {
        begin_writing(s, run);
        return;
    }
    if (s.typing_route.consent) ask_desktop(s, run);
}

void type_the_rest(AppState& s) {
    if (!s.run || s.run->phase != RunPhase::ConfirmingMissing) return;
    start_typing(s, *s.run);
}

std::optional<CountdownView> evaluate_countdown(const AppState& s, MonotonicTime now) {
    if (!s.run || s.run->phase != RunPhase::Countdown) return std::nullopt;
    auto since = now - s.run->started;
    if (since < decltype(since)::zero()) since = decltype(since)::zero();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
    const float elapsed = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1'000'000'000.0f;
    const float left = COUNTDOWN_SECONDS - elapsed;
    CountdownView view;
    view.remaining = left > 0.0f ? left : 0.0f;
    view.fraction = std::clamp(1.0f - std::min(view.remaining / COUNTDOWN_SECONDS, 1.0f), 0.0f, 1.0f);
    return view;
}

void start_generation(AppState& s) {
    if (!s.run || s.run->phase != RunPhase::Countdown) return;
    begin_writing(s, *s.run);
}

void end_countdown(AppState& s) {
    if (!s.run || s.run->phase != RunPhase::Countdown) return;
    // Only a text the user has read counts down before typing; any other
    // countdown comes before the writing.
    if (s.run->choices.review_first) {
        if (s.run->granted) {
            check_then_type(s, *s.run);
        } else {
            start_typing(s, *s.run);
        }
    } else {
        start_generation(s);
    }
}

void type_reviewed_text(AppState& s, MonotonicTime now) {
    if (!text_in_review(s)) return;
    Run& run = *s.run;
    if (run.answer.empty()) {
        s.error_message = EMPTY_TEXT;
        return;
    }
    // The typing follows a feed that holds the text as the user left it; so does
    // the clipboard, already now, so that a stop before the end loses nothing.
    run.feed = TextFeed::whole(run.answer);
    run.received_characters = decode_utf8(run.answer).size();
    run.typed_characters = 0;
    run.length_limited = false;  // the user has read where it ends
    run.started = now;
    run.phase = RunPhase::Countdown;
    s.error_message.reset();
    copy_to_clipboard(s, run);
    if (s.typing_route.consent) ask_desktop(s, run);
}

void copy_reviewed_text(AppState& s) {
    if (!text_in_review(s)) return;
    Run& run = *s.run;
    if (run.answer.empty()) {
        s.error_message = EMPTY_TEXT;
        return;
    }
    if (s.set_clipboard) {
        if (auto written = s.set_clipboard(run.answer); !written) {
            show_error(s, "Failed to copy the text: " + written.error());
            return;
        }
    }
    run.received_characters = decode_utf8(run.answer).size();
    run.phase = RunPhase::Copied;
    s.error_message.reset();
}

void write_again(AppState& s, MonotonicTime now) {
    if (!text_in_review(s)) return;
    const Settings choices = s.run->choices;
    s.error_message.reset();
    begin_writing(s, replace_run(s, now, choices));
}

void discard_text(AppState& s, MonotonicTime now) {
    if (!text_in_review(s)) return;
    s.run->phase = RunPhase::Stopped;
    s.run->stopped_at = now;
    s.error_message.reset();
}

void stop_run(AppState& s, MonotonicTime now) {
    if (!run_in_progress(s)) return;
    s.run->stop->store(true, std::memory_order_relaxed);
    s.run->phase = RunPhase::Stopped;
    s.run->stopped_at = now;
    s.error_message.reset();
    close_portal_once_ended(*s.run);
}

bool pump_run_messages(AppState& s) {
    // Pieces of an answer come many times a second: all that wait are taken.
    while (auto result = s.result_rx.try_recv()) take_result(s, std::move(*result));
    while (auto report = s.report_rx.try_recv()) take_report(s, std::move(*report));
    if (s.run) close_portal_once_ended(*s.run);
    return run_in_progress(s);
}

void watch_stop_key(AppState& s, StopKey& key) {
    if (!run_in_progress(s)) {
        key.release();
        s.stop_key = StopKeyStatus::Off;
        s.stop_key_hint.clear();
        return;
    }
    if (s.stop_key == StopKeyStatus::Off) s.stop_key = key.take() ? StopKeyStatus::Armed : StopKeyStatus::Unavailable;
    if (s.stop_key == StopKeyStatus::Armed && key.pressed()) {
        stop_run(s);
        key.release();
        s.stop_key = StopKeyStatus::Off;
    }
    s.stop_key_hint = s.stop_key == StopKeyStatus::Armed ? key.hint() : std::string();
}

void watch_stop_requests(AppState& s, StopRequests& stops) {
    watch_stop_key(s, stops.key());
    if (stops.requested(run_in_progress(s)) && run_in_progress(s)) stop_run(s);
}

}  // namespace penwright
