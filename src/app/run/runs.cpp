/*
 * Builds the two channels on which a run's workers report back, both with the same wake function.
 */
#include "app/run/runs.hpp"

#include <utility>

namespace penwright {

Runs::Runs(const std::function<void()>& wake) : Runs(make_channel<TypingReport>(wake), make_channel<RunResult>(wake)) {}

// Takes each channel as a pair, so its two ends stay matched.
Runs::Runs(std::pair<Sender<TypingReport>, Receiver<TypingReport>> reports,
           std::pair<Sender<RunResult>, Receiver<RunResult>> results)
    : report_tx(std::move(reports.first)),
      report_rx(std::move(reports.second)),
      result_tx(std::move(results.first)),
      result_rx(std::move(results.second)) {}

}  // namespace penwright
