#include "app/run_controller.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "generation/generate_text.hpp"
#include "typing/keyboard.hpp"

namespace penwright {

const char* const NO_API_KEY_MESSAGE =
    "No API key is set. Open Settings and paste your key under \"Writing service\", then press Save.";

namespace {

inline constexpr const char* NOTHING_TO_TYPE = "The answer had nothing to type.";

// Workers are detached at once: nobody joins them, and one still running when the
// window closes ends with the process.
template <typename F>
void spawn_detached(F&& body) {
    try {
        std::thread(std::forward<F>(body)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

void copy_to_clipboard(const AppState& s, const Run& run) {
    if (!s.set_clipboard) return;
    if (auto written = s.set_clipboard(run.answer); !written)
        log().error("Failed to set clipboard contents: {}", written.error());
}

// Errors are logged whole; the screen shows at most SHOWN_ERROR_LENGTH characters.
void show_error(AppState& s, std::string message) {
    log().error("{}", message);
    s.error_message = shorten_for_screen(std::move(message));
}

// The typing worker follows the run's feed from its first text on.
void start_typing(AppState& s, Run& run) {
    run.phase = RunPhase::Typing;
    spawn_detached([job = TypingJob{run.number, s.profile.typing_speed_wpm, run.feed, run.choices.line_breaks},
                    reports = s.report_tx, stop = run.stop,
                    env = s.typing_environment(s.own_window)] { run_typing(job, reports, stop, env); });
}

void take_end(AppState& s, Run& run, const GenerationEnd& end) {
    using How = GenerationEnd::How;
    if (end.how == How::Stopped) return;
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
    if (!run_in_progress(s) || result.run_number != s.run->number) return;
    Run& run = *s.run;
    if (!result.text.empty()) {
        run.answer += result.text;
        run.received_characters += decode_utf8(result.text).size();
        if (run.phase == RunPhase::Writing) start_typing(s, run);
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
        case TypingReport::Kind::KeyboardUnavailable: s.typing_available = check_typing_available(); break;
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

bool run_in_progress(const AppState& s) { return s.run && !has_ended(s.run->phase); }

void start_countdown(AppState& s, MonotonicTime now) {
    if (run_in_progress(s)) return;
    if (s.run && s.run->stopped_at && now >= *s.run->stopped_at && now - *s.run->stopped_at < START_LOCK) return;
    // Servers on this computer mostly take no key; the other service always needs one.
    if (s.api_key.empty() && s.api_config.service == ServiceKind::AnthropicMessages) {
        s.error_message = NO_API_KEY_MESSAGE;
        return;
    }
    // The last run goes whole, with all it held; the new one has a token of its own.
    const std::uint64_t number = s.run ? s.run->number + 1 : 1;
    s.run.emplace();
    s.run->number = number;
    s.run->started = now;
    s.run->choices = s.settings;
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
    Run& run = *s.run;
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

void stop_run(AppState& s, MonotonicTime now) {
    if (!run_in_progress(s)) return;
    s.run->stop->store(true, std::memory_order_relaxed);
    s.run->phase = RunPhase::Stopped;
    s.run->stopped_at = now;
    s.error_message.reset();
}

bool pump_run_messages(AppState& s) {
    // Pieces of an answer come many times a second: all that wait are taken.
    while (auto result = s.result_rx.try_recv()) take_result(s, std::move(*result));
    while (auto report = s.report_rx.try_recv()) take_report(s, std::move(*report));
    return run_in_progress(s);
}

void watch_stop_key(AppState& s, StopKey& key) {
    if (!run_in_progress(s)) {
        key.release();
        s.stop_key = StopKeyStatus::Off;
        return;
    }
    if (s.stop_key == StopKeyStatus::Off) s.stop_key = key.take() ? StopKeyStatus::Armed : StopKeyStatus::Unavailable;
    if (s.stop_key == StopKeyStatus::Armed && key.pressed()) {
        stop_run(s);
        key.release();
        s.stop_key = StopKeyStatus::Off;
    }
}

}  // namespace penwright
