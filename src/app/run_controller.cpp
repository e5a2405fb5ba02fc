#include "app/run_controller.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "app/system_hooks.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "generation/generate_text.hpp"

namespace penwright {

#ifdef _WIN32
const char* const NO_API_KEY_MESSAGE =
    "No API key is set. Open a command prompt, run \"setx ANTHROPIC_API_KEY <your key>\" and start Penwright again.";
#else
const char* const NO_API_KEY_MESSAGE =
    "No API key is set. Add \"export ANTHROPIC_API_KEY=<your key>\" to your shell's profile (~/.profile), "
    "log in again and start Penwright again.";
#endif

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

bool run_active(const AppState& s) { return !s.run_state.is(RunState::Idle); }

void end_run(AppState& s) {
    s.run_state = RunState::idle();
    s.countdown_started.reset();
}

void copy_to_clipboard(const AppState& s) {
    if (!s.set_clipboard) return;
    if (auto written = s.set_clipboard(s.typed_text); !written)
        log().error("Failed to set clipboard contents: {}", written.error());
}

// Errors are logged whole; the screen shows at most SHOWN_ERROR_LENGTH characters.
void show_error(AppState& s, std::string message) {
    log().error("{}", message);
    s.error_message = shorten_for_screen(std::move(message));
}

void take_end(AppState& s, const GenerationEnd& end) {
    using How = GenerationEnd::How;
    if (end.how == How::Stopped) return;
    if (!s.typed_text.empty()) copy_to_clipboard(s);  // what arrived: the whole answer, or all there is of it
    if (end.how == How::Broken) {
        // Once typing has begun its worker reports the break with what it typed.
        if (s.run_state.is(RunState::Generating)) {
            show_error(s, end.error);
            end_run(s);
        }
        return;
    }
    s.answer_complete = true;
    s.length_limited = end.how == How::LengthLimit;
    if (s.run_state.is(RunState::Generating)) {
        // Nothing to type: end the run now instead of waiting in Typing for a
        // report that never comes.
        s.error_message = NOTHING_TO_TYPE;
        end_run(s);
    }
}

void take_result(AppState& s, RunResult result) {
    // Only the current run's, and only while it runs: a run stopped while
    // generating is over, whatever its request brings back later.
    if (result.run_number != s.run_number || !run_active(s)) return;
    if (!result.text.empty()) {
        s.typed_text += result.text;
        s.received_characters += decode_utf8(result.text).size();
        // Typing follows the answer from its first text on.
        if (s.run_state.is(RunState::Generating)) start_typing(s);
    }
    if (result.end) take_end(s, *result.end);
}

void take_report(AppState& s, TypingReport report) {
    if (report.run_number != s.run_number || !s.run_state.is(RunState::Typing)) return;
    switch (report.kind) {
        case TypingReport::Kind::Progress: s.typed_characters = report.typed; break;
        case TypingReport::Kind::Finished:
            end_run(s);
            s.error_message.reset();
            s.notice_is_caution = s.length_limited;
            s.notice = s.length_limited ? std::string{LENGTH_LIMIT_MESSAGE} : typing_finished_message(report.typed);
            break;
        case TypingReport::Kind::Wait: s.run_state.wait = report.wait; break;
        case TypingReport::Kind::Failed:
            show_error(s, std::move(report.message));
            end_run(s);
            break;
        case TypingReport::Kind::KeyboardUnavailable: s.permission_granted = check_keyboard_permission(); break;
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

bool run_in_progress(const AppState& s) { return run_active(s) || s.countdown_started.has_value(); }

void start_countdown(AppState& s, MonotonicTime now) {
    if (s.stopped_at && now >= *s.stopped_at && now - *s.stopped_at < START_LOCK) return;
    if (s.api_key.empty()) {
        s.error_message = NO_API_KEY_MESSAGE;
        return;
    }
    s.notice.reset();
    s.countdown_started = now;
}

std::optional<CountdownView> evaluate_countdown(const AppState& s, MonotonicTime now) {
    if (!s.countdown_started) return std::nullopt;
    auto since = now - *s.countdown_started;
    if (since < decltype(since)::zero()) since = decltype(since)::zero();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
    const float elapsed =
        static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1'000'000'000.0f;
    const float left = COUNTDOWN_SECONDS - elapsed;
    CountdownView view;
    view.remaining = left > 0.0f ? left : 0.0f;
    view.fraction = std::clamp(1.0f - std::min(view.remaining / COUNTDOWN_SECONDS, 1.0f), 0.0f, 1.0f);
    return view;
}

void start_generation(AppState& s) {
    s.run_state = RunState::generating();
    s.stop_flag = std::make_shared<std::atomic<bool>>(false);
    s.run_number += 1;
    s.typed_text.clear();
    s.received_characters = 0;
    s.typed_characters = 0;
    s.answer_complete = false;
    s.length_limited = false;
    s.feed = std::make_shared<TextFeed>();
    spawn_detached([tx = s.result_tx, run = s.run_number, stop = s.stop_flag, feed = s.feed,
                    request = GenerationRequest{s.api_key, s.instructions, s.system_prompt, s.profile},
                    config = s.api_config] {
        // The typing worker reads the answer straight from the feed; the GUI gets
        // the same pieces to show and, at the end, to put on the clipboard.
        const GenerationEnd end = stream_text(
            request, config,
            [&](std::string_view piece) {
                feed->append(piece);
                tx.send(RunResult{run, std::string{piece}, std::nullopt});
            },
            [&stop] { return stop->load(std::memory_order_relaxed); });
        feed->end(end.how == GenerationEnd::How::Complete || end.how == GenerationEnd::How::LengthLimit
                      ? std::string{}
                      : end.how == GenerationEnd::How::Broken ? end.error : std::string{"stopped"});
        // The pump drops it if the run was stopped meanwhile; the send is dropped
        // silently if the window is gone.
        tx.send(RunResult{run, {}, end});
    });
    s.countdown_started.reset();
}

void stop_run(AppState& s, MonotonicTime now) {
    s.stop_flag->store(true, std::memory_order_relaxed);
    end_run(s);
    s.error_message.reset();
    s.stopped_at = now;
}

void start_typing(AppState& s) {
    s.run_state = RunState::typing(0.0f);
    TypingJob job{s.run_number, {}, s.profile.typing_speed_wpm, s.own_window, s.feed};
    spawn_detached([job = std::move(job), reports = s.report_tx, stop = s.stop_flag,
                    run_text = s.text_tx]() mutable {
        simulate_typing(std::move(job), std::move(reports), std::move(stop), std::move(run_text));
    });
}

bool pump_run_messages(AppState& s) {
    if (auto text = s.text_rx.try_recv(); text && s.run_state.is(RunState::Typing)) {
        s.typed_text = std::move(*text);
        copy_to_clipboard(s);
    }
    // All that wait are taken: the window draws when a message comes, not on a
    // clock, so one left behind would wait for the next.
    while (auto result = s.result_rx.try_recv()) take_result(s, std::move(*result));
    while (auto report = s.report_rx.try_recv()) take_report(s, std::move(*report));
    if (s.run_state.is(RunState::Typing) && s.received_characters > 0) {
        // Typed against received so far; the worker may be a piece ahead of the screen.
        s.run_state.progress = std::min(1.0f, static_cast<float>(s.typed_characters) /
                                                  static_cast<float>(s.received_characters));
    }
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
