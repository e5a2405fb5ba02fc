#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "history/run_history.hpp"
#include "test_environment.hpp"

namespace penwright::testing {

// A history file in a scratch folder of its own.
class HistoryTest : public ::testing::Test {
protected:
    ScratchFolder scratch;

    std::filesystem::path file() const { return scratch.path() / "history.sqlite3"; }

    // The history at file(); the test stops when it cannot be opened.
    RunHistory open_history() {
        auto history = RunHistory::open(file());
        if (!history) ADD_FAILURE() << "open: " << history.error().message;
        return std::move(history.value());
    }
};

// A finished run with every member set; `n` makes its texts its own.
inline KeptRun finished_run(int n, std::int64_t started_at) {
    const std::string tag = std::to_string(n);
    return KeptRun{
        .started_at = started_at,
        .instructions = "Instructions " + tag + "\nsecond line",
        .text = "Text " + tag,
        .service = "Anthropic",
        .model = "model-" + tag,
        .tokens_in = 100 + n,
        .tokens_out = 200 + n,
        .ending = RunEnding::Done,
        .typed_characters = static_cast<std::int64_t>(("Text " + tag).size()),
        .error = {},
        .target_title = "Window " + tag,
    };
}

}  // namespace penwright::testing
