#pragma once

// What every test that lets a run's workers go sets up: the clipboard and the
// keys recorded, and each typing worker holding a token while it runs, so that
// the test's end can stop the run and wait for every worker it started.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "recording_keyboard.hpp"

namespace penwright::testing {

struct RunWorkers {
    std::string clipboard;
    std::shared_ptr<KeyJournal> journal = std::make_shared<KeyJournal>();
    // One more owner for each typing worker that runs.
    std::shared_ptr<int> workers = std::make_shared<int>();

    // The environment's worker holds `workers` until it ends.
    TypingEnvironment held(TypingEnvironment env) const {
        env.now = [held = workers, now = env.now] { return now(); };
        return env;
    }

    // The clipboard of `s` into `clipboard`, its runs' keys into `journal`.
    void record(AppState& s) {
        s.desktop.set_clipboard = [this](const std::string& text) -> std::expected<void, std::string> {
            clipboard = text;
            return {};
        };
        s.desktop.typing_route.environment = [this](std::uint64_t) { return held(recording_environment(journal)); };
    }

    // Stops the run of `s` (a typing worker may wait on its feed) and waits, 10 s
    // at most, until no worker is left; false when one still runs.
    bool drain(AppState& s) const {
        using namespace std::chrono_literals;
        if (s.runs.current) s.runs.current->stop->store(true);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (workers.use_count() > 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        return workers.use_count() == 1;
    }
};

}  // namespace penwright::testing
