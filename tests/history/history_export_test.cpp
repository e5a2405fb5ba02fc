/*
 * Exports histories as JSON lines and reads the result back, to check order, content and the
 * returned count. Each test fills a fresh history from the fixture and exports it into a string
 * stream. The cases include values that are awkward to write as JSON, an empty history and a
 * stream that has already failed.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "history/run_history.hpp"
#include "history_fixture.hpp"

namespace penwright {
namespace {

class HistoryExport : public testing::HistoryTest {};

// Parses line by line, so a line break left unescaped inside a run's text would split its object
// and make parse() throw. ordered_json keeps the members in the order they were written.
std::vector<nlohmann::ordered_json> parsed_lines(const std::string& exported) {
    std::vector<nlohmann::ordered_json> lines;
    std::istringstream in{exported};
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::ordered_json::parse(line));
    return lines;
}

TEST_F(HistoryExport, EveryRunIsOneJsonLineOldestFirst) {
    RunHistory history = open_history();
    KeptRun later = testing::finished_run(2, 1'797'576'300);  // 2026-12-18 06:45:00 UTC
    later.text = "Grüße\n\"quoted\" 😀";
    later.tokens_in = std::nullopt;
    later.ending = RunEnding::Failed;
    later.error = "The service said no.";
    // The later run is added first, so an export in order of insertion would fail; the order has
    // to come from the start times.
    ASSERT_TRUE(history.add(later));
    ASSERT_TRUE(history.add(testing::finished_run(1, 0)));

    std::ostringstream out;
    EXPECT_EQ(history.export_json_lines(out).value(), 2);
    const auto lines = parsed_lines(out.str());
    ASSERT_EQ(lines.size(), 2u);

    EXPECT_EQ(lines[0]["started"], "1970-01-01T00:00:00Z");
    EXPECT_EQ(lines[1], (nlohmann::ordered_json{
                            {"started", "2026-12-18T06:45:00Z"},
                            {"instructions", "Instructions 2\nsecond line"},
                            {"text", "Grüße\n\"quoted\" 😀"},
                            {"service", "Anthropic"},
                            {"model", "model-2"},
                            {"tokens_in", nullptr},
                            {"tokens_out", 202},
                            {"outcome", "failed"},
                            {"typed_characters", later.typed_characters},
                            {"error", "The service said no."},
                            {"window", "Window 2"},
                        }));
    // The members in the order the file promises, not sorted.
    EXPECT_EQ(lines[1].dump().find("{\"started\":"), 0u);
}

TEST_F(HistoryExport, BytesThatAreNotUtf8DoNotStopTheExport) {
    RunHistory history = open_history();
    KeptRun run = testing::finished_run(1, 100);
    // E9 followed by a blank is not valid UTF-8. The export must put U+FFFD in its place and carry
    // on, where dump() with its default settings would throw.
    run.target_title = "caf\xE9 window";  // Latin-1, as an old program may name its window
    ASSERT_TRUE(history.add(run));
    ASSERT_TRUE(history.add(testing::finished_run(2, 200)));

    std::ostringstream out;
    EXPECT_EQ(history.export_json_lines(out).value(), 2);
    const auto lines = parsed_lines(out.str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["window"], "caf\uFFFD window");
}

TEST_F(HistoryExport, AnEmptyHistoryWritesNothing) {
    RunHistory history = open_history();
    std::ostringstream out;
    EXPECT_EQ(history.export_json_lines(out).value(), 0);
    EXPECT_EQ(out.str(), "");
}

TEST_F(HistoryExport, AStreamThatFailsIsReported) {
    RunHistory history = open_history();
    ASSERT_TRUE(history.add(testing::finished_run(1, 100)));
    std::ostringstream out;
    // With badbit set, every write to the stream fails, so the export must return an error instead
    // of a count.
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(history.export_json_lines(out));
}

}  // namespace
}  // namespace penwright
