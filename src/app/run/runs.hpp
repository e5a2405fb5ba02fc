#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/run/run.hpp"
#include "common/channel.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {

// The key that stops a run from any window (Escape).
enum class StopKeyStatus {
    Off,          // no run: the key belongs to the other programs
    Armed,        // taken for the run
    Unavailable,  // another program holds it; only STOP stops the run
};

// The runs as the run controller keeps them: the current one, the stop key's
// state and words, and the channels its workers report on.
struct Runs {
    // The current run, or the last one once it has ended, until Start makes the
    // next; none before the first Start.
    std::optional<Run> current;
    StopKeyStatus stop_key = StopKeyStatus::Off;
    // What the stop key's line beside STOP says while it is armed.
    std::string stop_key_hint;

    Sender<TypingReport> report_tx;
    Receiver<TypingReport> report_rx;
    Sender<RunResult> result_tx;
    Receiver<RunResult> result_rx;

    // Fresh channels; each send calls `wake`, which may be empty.
    explicit Runs(const std::function<void()>& wake = {});

private:
    Runs(std::pair<Sender<TypingReport>, Receiver<TypingReport>> reports,
         std::pair<Sender<RunResult>, Receiver<RunResult>> results);
};

// Whether a run is under way: counting down, writing or typing (waits and pauses included).
inline bool run_in_progress(const Runs& runs) { return runs.current && under_way(runs.current->phase); }
// Whether the last run has not ended: under way, or its text in review. Start does
// nothing and the typing choices stay as the run took them.
inline bool run_unfinished(const Runs& runs) { return runs.current && !has_ended(runs.current->phase); }

}  // namespace penwright
