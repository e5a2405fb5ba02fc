/*
 * Keeps the history's record of the current run in step with the run itself. begin_keeping makes
 * the record in s.history.current and writes it; keep_run then compares it with the run on each
 * call and writes it again when there is a change to keep. Record and run are matched by run
 * number, and once an ending has been written the record is left alone.
 */
#include "app/run/run_keeping.hpp"

#include <utility>

#include "generation/anthropic/messages_service.hpp"

namespace penwright {

RunEnding ending_of(RunPhase phase) {
    switch (phase) {
        case RunPhase::Done: return RunEnding::Done;
        case RunPhase::LengthLimit: return RunEnding::LengthLimit;
        case RunPhase::Failed: return RunEnding::Failed;
        case RunPhase::Stopped: return RunEnding::Stopped;
        case RunPhase::Copied: return RunEnding::Copied;
        // Review counts as under way here: a text still being read has no ending yet.
        case RunPhase::AskingDesktop:
        case RunPhase::Countdown:
        case RunPhase::Writing:
        case RunPhase::Review:
        case RunPhase::ConfirmingMissing:
        case RunPhase::WaitingForWindow:
        case RunPhase::Typing:
        case RunPhase::PausedFocusLost:
        case RunPhase::PausedModifierHeld: break;
    }
    return RunEnding::UnderWay;
}

void begin_keeping(AppState& s, const Run& run) {
    if (!keeping_history(s.history)) return;
    const ApiConfig config = exchange_config(s.service);
    RunBeingKept kept;
    kept.run_number = run.number;
    kept.record.started_at = unix_now();
    kept.record.instructions = run.instructions;
    kept.record.service = names_of(config.service).title;
    // An empty model is the service's own default, named as the request names it.
    kept.record.model = config.model.empty() && config.service == ServiceKind::AnthropicMessages
                            ? std::string{anthropic::DEFAULT_MODEL}
                            : config.model;
    kept.written = std::chrono::steady_clock::now();
    s.history.current = std::move(kept);
    write_kept_run(s.history);
}

void keep_run(AppState& s, MonotonicTime now) {
    KeptRuns& kept = s.history;
    if (!kept.current || kept.current->ended) return;
    KeptRun next = kept.current->record;
    // Null when the current run is not the one the record belongs to, so another run's text cannot
    // land in it.
    const Run* run = s.runs.current && s.runs.current->number == kept.current->run_number ? &*s.runs.current : nullptr;
    if (run) {
        next.text = run->answer;
        next.typed_characters = static_cast<std::int64_t>(run->typed_characters);
        next.ending = ending_of(run->phase);
        next.tokens_in = run->usage.input;
        next.tokens_out = run->usage.output;
        next.target_title = run->target_title;
        if (next.ending == RunEnding::Failed && s.error.text) next.error = *s.error.text;
    } else if (next.ending == RunEnding::UnderWay) {
        // Replaced by the next run before it ended ("Write again" on a text in review).
        next.ending = RunEnding::Stopped;
    }
    const bool ended = next.ending != RunEnding::UnderWay;
    if (next == kept.current->record && !ended) return;
    // A change that comes too early is not stored, so the next call still sees the difference:
    // text arriving 400 ms after a write waits for a call at 1000 ms or later, while an ending
    // passes at once.
    if (!ended && now - kept.current->written < KEEP_EVERY) return;
    kept.current->record = std::move(next);
    kept.current->written = now;
    kept.current->ended = ended;
    write_kept_run(kept);
}

}  // namespace penwright
