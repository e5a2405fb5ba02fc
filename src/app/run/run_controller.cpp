#include "app/run/run_controller.hpp"

#include <algorithm>
#include <utility>

#include "app/run/consent_words.hpp"
#include "app/run/run_keeping.hpp"
#include "app/service/writing_service.hpp"
#include "common/detached_worker.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "generation/generate_text.hpp"
#include "typing/keyboard.hpp"

namespace penwright {

namespace {

void copy_to_clipboard(const AppState& s, const Run& run) {
    if (!s.desktop.set_clipboard) return;
    if (auto written = s.desktop.set_clipboard(run.answer); !written)
        log().error("Failed to set clipboard contents: {}", written.error());
}

// A run's failure on the red line, its hint pointing where the key or the model
// really comes from.
void show_failure(AppState& s, ServiceError error) {
    show_trouble(s.error, Trouble::RunFailed, service_error_words(s.service, error));
}

// The typing worker follows the run's feed from its first text on.
void start_typing(AppState& s, Run& run) {
    run.phase = RunPhase::Typing;
    TypingEnvironment env = run.granted && s.desktop.typing_route.consent
                                ? s.desktop.typing_route.consent->typing_environment(run.granted, run.untypeable)
                                : s.desktop.typing_route.environment(s.desktop.own_window);
    TypingJob job{run.number, s.profile.typing_speed_wpm, run.feed, run.choices.line_breaks,
                  run.choices.typing_method};
    job.type_the_rest = run.type_the_rest;
    spawn_detached([job = std::move(job), reports = s.runs.report_tx, stop = run.stop,
                    env = std::move(env)] { run_typing(job, reports, stop, env); });
}

// A run on a desktop that asks first types only a whole answer, checked against the desktop's layout
// first: what it cannot type is said before the first key, never dropped unsaid.
void check_then_type(AppState& s, Run& run) {
    run.untypeable = s.desktop.typing_route.consent->untypeable(run.answer);
    if (run.untypeable.empty()) {
        start_typing(s, run);
        return;
    }
    run.phase = RunPhase::ConfirmingMissing;
}

// The desktop's answer to a run's question: its countdown starts now, or
// the run ends in words.
void take_desktop_answer(AppState& s, Run& run, std::expected<DesktopGrant, GrantFailure> answer) {
    if (!answer) {
        if (answer.error().kind == GrantFailure::Kind::Stopped) return;
        if (!run.answer.empty()) copy_to_clipboard(s, run);
        show_failure(s, grant_failure_message(answer.error()));
        run.phase = RunPhase::Failed;
        return;
    }
    run.granted = std::move(answer->session);
    run.phase = RunPhase::Countdown;
    run.started = std::chrono::steady_clock::now();
}

// The desktop's "remote control" sign goes when the run does.
void close_grant_once_ended(Run& run) {
    if (!run.granted || !has_ended(run.phase)) return;
    run.granted->close();
    run.granted.reset();
}

// Asked before the countdown, so no key goes into the desktop's question or the
// window behind it; the answer comes as a RunResult.
void ask_desktop(AppState& s, Run& run) {
    run.phase = RunPhase::AskingDesktop;
    spawn_detached(
        [ask = s.desktop.typing_route.consent->ask, tx = s.runs.result_tx, number = run.number, stop = run.stop] {
            auto answer = ask([&stop] { return stop->load(std::memory_order_relaxed); });
            tx.send(RunResult{number, {}, std::nullopt, std::move(answer)});
        });
}

// The last run goes whole, with all it held; the new one has a token of its own.
Run& replace_run(AppState& s, MonotonicTime now, const Settings& choices, std::string instructions) {
    keep_run(s, now);  // the last run's record is written whole before the run goes
    const std::uint64_t number = s.runs.current ? s.runs.current->number + 1 : 1;
    s.runs.current.emplace();
    s.runs.current->number = number;
    s.runs.current->started = now;
    s.runs.current->choices = choices;
    s.runs.current->instructions = std::move(instructions);
    return *s.runs.current;
}

// Asks for the run's text: the generation worker feeds the run's feed and sends
// the GUI the same pieces.
void begin_writing(AppState& s, Run& run) {
    run.phase = RunPhase::Writing;
    begin_keeping(s, run);
    spawn_detached([tx = s.runs.result_tx, number = run.number, stop = run.stop, feed = run.feed,
                    request = GenerationRequest{s.service.api_key, run.instructions, s.system_prompt, s.profile,
                                                run.choices.text_format},
                    config = exchange_config(s.service)] {
        // The typing worker reads the answer straight from the feed; the GUI gets
        // the same pieces to show and, at the end, to put on the clipboard.
        const GenerationEnd end = stream_text(
            request, config,
            [&](std::string_view piece) {
                feed->append(piece);
                tx.send(RunResult{number, std::string{piece}, std::nullopt});
            },
            [&stop] { return stop->load(std::memory_order_relaxed); },
            [&](bool thinking) {
                tx.send(RunResult{number, {}, std::nullopt, std::nullopt, thinking});
            });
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
    if (end.how == How::Broken) show_failure(s, {end.error, end.hint});
    if (run.answer.empty()) {
        if (end.how != How::Broken) show_trouble(s.error, Trouble::NothingToType);
        run.phase = RunPhase::Failed;
        return;
    }
    run.length_limited = end.how == How::LengthLimit;
    run.phase = RunPhase::Review;
}

void take_end(AppState& s, Run& run, const GenerationEnd& end) {
    using How = GenerationEnd::How;
    run.usage = end.usage;
    run.thinking = false;
    if (end.how == How::Stopped) return;
    if (run.choices.review_first) return take_end_for_review(s, run, end);
    if (!run.answer.empty()) copy_to_clipboard(s, run);  // what arrived: the whole answer, or all there is of it
    if (end.how == How::Broken) {
        // Once typing has begun its worker reports the break with what it typed.
        if (run.phase == RunPhase::Writing) {
            show_failure(s, {end.error, end.hint});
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
        show_trouble(s.error, Trouble::NothingToType);
        run.phase = RunPhase::Failed;
    }
}

void take_result(AppState& s, RunResult result) {
    // Only the current run's, and only while it runs: a run stopped while
    // writing is over, whatever its request brings back later.
    if (!run_in_progress(s) || result.run_number != s.runs.current->number) {
        // A session the desktop allowed after its run ended is closed at once.
        if (result.desktop && result.desktop->has_value()) (*result.desktop)->session->close();
        return;
    }
    Run& run = *s.runs.current;
    if (result.desktop) {
        if (run.phase == RunPhase::AskingDesktop) take_desktop_answer(s, run, std::move(*result.desktop));
        return;
    }
    if (result.thinking) run.thinking = *result.thinking;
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
    if (!s.runs.current || report.run_number != s.runs.current->number || !typing_under_way(s.runs.current->phase))
        return;
    Run& run = *s.runs.current;
    switch (report.kind) {
        case TypingReport::Kind::Progress: run.typed_characters = report.typed; break;
        case TypingReport::Kind::Wait: run.phase = phase_of(report.wait); break;
        case TypingReport::Kind::Finished:
            run.typed_characters = report.typed;
            run.phase = run.length_limited ? RunPhase::LengthLimit : RunPhase::Done;
            clear_error(s.error);
            break;
        case TypingReport::Kind::Failed:
            show_failure(s, std::move(report.message));
            run.phase = RunPhase::Failed;
            break;
        case TypingReport::Kind::KeyboardUnavailable:
            s.desktop.typing_route.system_keys = check_typing_available();
            break;
        case TypingReport::Kind::Target: run.target_title = std::move(report.message); break;
        case TypingReport::Kind::Method: run.method_words = std::move(report.message); break;
        case TypingReport::Kind::Missing: {
            const std::vector<char32_t> missing = decode_utf8(report.message);
            run.untypeable.assign(missing.begin(), missing.end());
            run.keys_lack_characters = true;
            run.phase = RunPhase::ConfirmingMissing;
            break;
        }
    }
}

}  // namespace

const char* const LENGTH_LIMIT_MESSAGE = "The answer reached its length limit and may stop mid-sentence.";

std::string typing_finished_message(std::size_t characters) {
    return "Typed " + std::to_string(characters) + " characters. The whole text is on the clipboard.";
}

std::string copied_message(std::size_t characters) {
    return "Copied " + std::to_string(characters) + " characters to the clipboard. Nothing was typed.";
}

bool run_in_progress(const AppState& s) { return run_in_progress(s.runs); }

bool text_in_review(const AppState& s) { return s.runs.current && s.runs.current->phase == RunPhase::Review; }

bool run_unfinished(const AppState& s) { return run_unfinished(s.runs); }

void start_countdown(AppState& s, MonotonicTime now) {
    if (run_unfinished(s)) return;
    if (s.runs.current && s.runs.current->stopped_at && now >= *s.runs.current->stopped_at &&
        now - *s.runs.current->stopped_at < START_LOCK)
        return;
    // Servers on this computer mostly take no key; the other service always needs one.
    if (s.service.api_key.empty() && exchange_config(s.service).service == ServiceKind::AnthropicMessages) {
        show_trouble(s.error, Trouble::NoApiKey);
        return;
    }
    std::expected<std::string, Trouble> instructions = fill_in_clipboard(s.instructions, s.desktop.get_clipboard);
    if (!instructions) {
        show_trouble(s.error, instructions.error());
        return;
    }
    Run& run = replace_run(s, now, s.service.settings, std::move(*instructions));
    if (run.choices.review_first) {
        begin_writing(s, run);
        return;
    }
    if (s.desktop.typing_route.consent) ask_desktop(s, run);
}

std::expected<std::string, Trouble> fill_in_clipboard(std::string_view instructions, const ClipboardReader& clipboard) {
    std::string filled;
    std::size_t from = 0;
    std::optional<std::string> text;
    for (std::size_t at; (at = instructions.find(CLIPBOARD_FIELD, from)) != std::string_view::npos;
         from = at + CLIPBOARD_FIELD.size()) {
        if (!text) {
            if (clipboard) text = clipboard();
            if (!text || text->empty()) return std::unexpected(Trouble::NoClipboardText);
        }
        filled.append(instructions.substr(from, at - from));
        filled.append(*text);
    }
    filled.append(instructions.substr(from));
    return filled;
}

void type_again(AppState& s, const std::string& text, MonotonicTime now) {
    if (run_unfinished(s) || text.empty()) return;
    if (s.runs.current && s.runs.current->stopped_at && now >= *s.runs.current->stopped_at &&
        now - *s.runs.current->stopped_at < START_LOCK)
        return;
    Run& run = replace_run(s, now, s.service.settings, {});
    run.answer = text;
    run.feed = TextFeed::whole(text);
    run.received_characters = decode_utf8(text).size();
    run.text_ready = true;
    clear_error(s.error);
    copy_to_clipboard(s, run);
    if (s.desktop.typing_route.consent) ask_desktop(s, run);
}

void type_the_rest(AppState& s) {
    if (!s.runs.current || s.runs.current->phase != RunPhase::ConfirmingMissing) return;
    Run& run = *s.runs.current;
    if (!run.keys_lack_characters) return start_typing(s, run);
    // Its worker waits with its target chosen; it looks at the focus again first.
    run.type_the_rest->store(true);
    run.phase = RunPhase::Typing;
}

std::optional<CountdownView> evaluate_countdown(const AppState& s, MonotonicTime now) {
    if (!s.runs.current || s.runs.current->phase != RunPhase::Countdown) return std::nullopt;
    auto since = now - s.runs.current->started;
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
    if (!s.runs.current || s.runs.current->phase != RunPhase::Countdown) return;
    begin_writing(s, *s.runs.current);
}

void end_countdown(AppState& s) {
    if (!s.runs.current || s.runs.current->phase != RunPhase::Countdown) return;
    // A text known before the countdown (read by the user, or taken from the
    // history) is typed once it ends; any other countdown comes before the writing.
    if (s.runs.current->text_ready) {
        if (s.runs.current->granted) {
            check_then_type(s, *s.runs.current);
        } else {
            start_typing(s, *s.runs.current);
        }
    } else {
        start_generation(s);
    }
}

void type_reviewed_text(AppState& s, MonotonicTime now) {
    if (!text_in_review(s)) return;
    Run& run = *s.runs.current;
    if (run.answer.empty()) {
        show_trouble(s.error, Trouble::EmptyText);
        return;
    }
    // The typing follows a feed that holds the text as the user left it; so does
    // the clipboard, already now, so that a stop before the end loses nothing.
    run.feed = TextFeed::whole(run.answer);
    run.received_characters = decode_utf8(run.answer).size();
    run.typed_characters = 0;
    run.length_limited = false;  // the user has read where it ends
    run.text_ready = true;
    run.started = now;
    run.phase = RunPhase::Countdown;
    clear_error(s.error);
    copy_to_clipboard(s, run);
    if (s.desktop.typing_route.consent) ask_desktop(s, run);
}

void copy_reviewed_text(AppState& s) {
    if (!text_in_review(s)) return;
    Run& run = *s.runs.current;
    if (run.answer.empty()) {
        show_trouble(s.error, Trouble::EmptyText);
        return;
    }
    if (s.desktop.set_clipboard) {
        if (auto written = s.desktop.set_clipboard(run.answer); !written) {
            show_trouble(s.error, Trouble::TextNotCopied, written.error());
            return;
        }
    }
    run.received_characters = decode_utf8(run.answer).size();
    run.phase = RunPhase::Copied;
    clear_error(s.error);
}

void write_again(AppState& s, MonotonicTime now) {
    if (!text_in_review(s)) return;
    const Settings choices = s.runs.current->choices;
    std::string instructions = s.runs.current->instructions;
    clear_error(s.error);
    begin_writing(s, replace_run(s, now, choices, std::move(instructions)));
}

void discard_text(AppState& s, MonotonicTime now) {
    if (!text_in_review(s)) return;
    s.runs.current->phase = RunPhase::Stopped;
    s.runs.current->stopped_at = now;
    clear_error(s.error);
}

void stop_run(AppState& s, MonotonicTime now) {
    if (!run_in_progress(s)) return;
    s.runs.current->stop->store(true, std::memory_order_relaxed);
    s.runs.current->phase = RunPhase::Stopped;
    s.runs.current->stopped_at = now;
    clear_error(s.error);
    close_grant_once_ended(*s.runs.current);
}

bool pump_run_messages(AppState& s) {
    // Pieces of an answer come many times a second: all that wait are taken.
    while (auto result = s.runs.result_rx.try_recv()) take_result(s, std::move(*result));
    while (auto report = s.runs.report_rx.try_recv()) take_report(s, std::move(*report));
    if (s.runs.current) close_grant_once_ended(*s.runs.current);
    keep_run(s);
    return run_in_progress(s);
}

void watch_stop_key(AppState& s, StopKey& key) {
    if (!run_in_progress(s)) {
        key.release();
        s.runs.stop_key = StopKeyStatus::Off;
        s.runs.stop_key_hint.clear();
        return;
    }
    if (s.runs.stop_key == StopKeyStatus::Off)
        s.runs.stop_key = key.take() ? StopKeyStatus::Armed : StopKeyStatus::Unavailable;
    if (s.runs.stop_key == StopKeyStatus::Armed && key.pressed()) {
        stop_run(s);
        key.release();
        s.runs.stop_key = StopKeyStatus::Off;
    }
    s.runs.stop_key_hint = s.runs.stop_key == StopKeyStatus::Armed ? key.hint() : std::string();
}

void watch_stop_requests(AppState& s, StopRequests& stops) {
    watch_stop_key(s, stops.key());
    if (stops.requested(run_in_progress(s)) && run_in_progress(s)) stop_run(s);
}

}  // namespace penwright
