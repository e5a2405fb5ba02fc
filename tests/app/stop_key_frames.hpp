#pragma once

// A run watched with a stop key as the window runner watches it, for the stop
// key tests.
#include <chrono>
#include <thread>

#include "app/desktop/stop_key.hpp"
#include "app/run/run_controller.hpp"
#include "app/shell/frame_pacing.hpp"

namespace penwright::testing {

// A run in its countdown, with the stop key watched as the first frame does.
inline AppState counting_down(StopKey& key) {
    AppState s;
    s.service.api_key = "test-key";
    start_countdown(s);
    watch_stop_key(s, key);
    return s;
}

// The GUI thread's looks at the run, as the window runner makes them during one,
// until `done` or ten seconds.
template <typename Done>
bool frames_until(AppState& s, StopKey& key, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        watch_stop_key(s, key);
        pump_run_messages(s);
        if (done()) return true;
        std::this_thread::sleep_for(STOP_KEY_TICK);
    }
    return false;
}

}  // namespace penwright::testing
