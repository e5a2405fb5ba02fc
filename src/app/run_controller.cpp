#include "app/run_controller.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include <imgui.h>

#include "generation/generate_text.hpp"

namespace penwright {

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

}  // namespace

void start_countdown(AppState& s, MonotonicTime now) { s.countdown_started = now; }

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
    s.stop_flag->store(false, std::memory_order_relaxed);
    s.run_number += 1;
    spawn_detached([tx = s.result_tx, run = s.run_number, key = s.api_key,
                    instructions = s.instructions, prompt = s.system_prompt, profile = s.profile,
                    config = s.api_config]() mutable {
        GenerationOutcome outcome =
            generate_text(key, instructions, std::move(prompt), std::move(profile), config);
        tx.send(RunResult{run, std::move(outcome)});  // dropped silently if the window is gone
    });
    s.countdown_started.reset();
}

void stop_run(AppState& s) {
    s.stop_flag->store(true, std::memory_order_relaxed);
    s.run_state = RunState::idle();
    s.countdown_started.reset();
    s.error_message.reset();
}

void start_typing(AppState& s, std::string text) {
    s.typed_text.clear();
    s.run_state = RunState::typing(0.0f);
    spawn_detached([text = std::move(text), progress = s.progress_tx, stop = s.stop_flag,
                    run_text = s.text_tx, wpm = s.profile.typing_speed_wpm]() mutable {
        simulate_typing(std::move(text), std::move(progress), std::move(stop), std::move(run_text), wpm);
    });
}

bool pump_run_messages(AppState& s) {
    if (auto text = s.text_rx.try_recv()) {
        s.typed_text = std::move(*text);
        if (ImGui::GetCurrentContext() != nullptr) ImGui::SetClipboardText(s.typed_text.c_str());
    }

    if (auto result = s.result_rx.try_recv(); result && result->run_number == s.run_number) {
        if (result->outcome.is_error()) {
            s.error_message = std::move(result->outcome.value);
            s.run_state = RunState::idle();
            s.countdown_started.reset();
        } else if (s.run_state.is(RunState::Generating)) {
            if (result->outcome.value.empty()) {
                // Nothing to type: end the run now instead of waiting in Typing for a
                // progress message that never comes.
                s.error_message = NOTHING_TO_TYPE;
                s.run_state = RunState::idle();
            } else {
                start_typing(s, std::move(result->outcome.value));
            }
        }
        // A text that arrives after STOP (state Idle) is dropped: typing it would
        // leave the screen in Typing at 0 with a worker that never starts.
    }

    if (auto p = s.progress_rx.try_recv(); p && run_active(s)) {
        if (*p >= 1.0f) {
            s.run_state = RunState::idle();
            s.countdown_started.reset();
            s.error_message.reset();
        } else {
            s.run_state = RunState::typing(*p);
        }
    }

    return run_active(s) || s.countdown_started.has_value();
}

}  // namespace penwright
