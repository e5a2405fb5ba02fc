#pragma once

#include <chrono>

#include "app/app_state.hpp"

namespace penwright {

// While a run is under way its record is written at most this often; its end at once.
inline constexpr std::chrono::milliseconds KEEP_EVERY{1000};

// Begins the record of a run that asks the service for its text; written at once,
// so that a run cut by a crash is still found.
void begin_keeping(AppState& s, const Run& run);

// Brings the record of the current run up to date: its text, what of it was
// typed, how it ended; a run replaced before its end is written as stopped. Called
// after every change of the run; writes an ended run at once, one under way at
// most every KEEP_EVERY.
void keep_run(AppState& s, MonotonicTime now = std::chrono::steady_clock::now());

// The history's word for how a run stands.
RunEnding ending_of(RunPhase phase);

}  // namespace penwright
