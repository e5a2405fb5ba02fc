/*
 * Kills a separate program with SIGKILL in the middle of its writing and then examines the history
 * it left. The program reports each step on a line of output, which tells the test what must be in
 * the file. The file is checked first through plain SQLite and then through RunHistory.
 */
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_program.hpp"
#include "history/run_history.hpp"
#include "raw_database.hpp"
#include "test_environment.hpp"
#include "typist_runs.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;

constexpr int EARLIER_RUNS = 5;
constexpr int TYPED_BEFORE_KILL = 200;

// A program killed while it types keeps every transaction it committed: the
// file passes SQLite's whole check, the earlier runs are whole, and the run
// under way holds at least what the program last said it had committed.
TEST(HistoryCrash, AKilledWriterLeavesEveryCommittedRun) {
    testing::ScratchFolder scratch;
    const auto file = scratch.path() / "history.sqlite3";
    testing::ChildProgram typist{{HISTORY_TYPIST, file.string(), std::to_string(EARLIER_RUNS)}};
    ASSERT_TRUE(typist.started());

    std::vector<std::int64_t> ids;
    // One line more than EARLIER_RUNS: the last id belongs to the run being typed.
    for (int n = 0; n <= EARLIER_RUNS; ++n) {
        const auto line = typist.read_line(30s);
        ASSERT_TRUE(line && line->starts_with("kept ")) << line.value_or("(nothing)");
        ids.push_back(std::stoll(line->substr(5)));
    }
    for (int n = 1; n <= TYPED_BEFORE_KILL; ++n) {
        const auto line = typist.read_line(30s);
        ASSERT_EQ(line, "typed " + std::to_string(n));
    }
    ASSERT_EQ(::kill(typist.pid(), SIGKILL), 0);
    // A death by signal is reported as 128 plus its number, here 137.
    ASSERT_EQ(typist.wait_exit(30s), 128 + SIGKILL);

    {
        // The block closes this connection before the history is opened.
        testing::RawDatabase raw{file};
        EXPECT_EQ(raw.text_of("PRAGMA integrity_check"), "ok");
    }
    auto history = RunHistory::open(file);
    ASSERT_TRUE(history) << history.error().message;
    ASSERT_EQ(history->list().value().size(), static_cast<std::size_t>(EARLIER_RUNS + 1));
    for (int n = 0; n < EARLIER_RUNS; ++n) {
        KeptRun expected = testing::earlier_run(n);
        expected.id = ids[static_cast<std::size_t>(n)];
        EXPECT_EQ(history->find(expected.id).value(), expected);
    }
    const auto cut = history->find(ids.back()).value();
    ASSERT_TRUE(cut);
    // The program may have committed more between its last line read and the kill, so the count
    // can exceed 200. The expected run is built from the count found.
    EXPECT_GE(cut->typed_characters, TYPED_BEFORE_KILL);
    KeptRun expected = testing::typing_run(cut->typed_characters);
    expected.id = ids.back();
    EXPECT_EQ(*cut, expected);
    EXPECT_EQ(cut->ending, RunEnding::UnderWay);
}

}  // namespace
}  // namespace penwright
