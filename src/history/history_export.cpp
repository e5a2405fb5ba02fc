/*
 * Writes the kept runs to a stream as JSON, one object to a line, oldest first. Rows are read and
 * written one at a time, so the history is never held in memory as a whole. A failure to read or
 * write ends the export with an error, and the lines already written stay in the stream.
 */
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "history/history_database.hpp"
#include "history/run_history.hpp"

namespace penwright {

namespace {

// "2026-12-18T06:45:00Z" for Unix seconds.
std::string iso_8601_utc(std::int64_t unix_seconds) {
    using namespace std::chrono;
    const sys_seconds time{seconds{unix_seconds}};
    // Rounds down, also before 1970, so the time of day is never negative: -1 gives 1969-12-31 and
    // 23:59:59.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

// Null keeps a count that is not known apart from a count of 0.
nlohmann::ordered_json optional_number(const std::optional<std::int64_t>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::expected<std::int64_t, std::string> RunHistory::export_json_lines(std::ostream& out) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The history could not be read for the export", f));
    };
    auto statement =
        db_->connection.prepare("SELECT " + std::string{KEPT_RUN_COLUMNS} + " FROM runs ORDER BY started_at, id");
    // The id settles the order of runs that started in the same second.
    if (!statement) return failed(statement.error());
    std::int64_t written = 0;
    while (true) {
        const auto row = statement->step();
        if (!row) return failed(row.error());
        // The step succeeded but there is no further row: the normal end.
        if (!*row) break;
        const KeptRun run = kept_run_from(*statement);
        // Ordered, so the keys come out as listed here. Line feeds inside the texts are escaped by
        // the dump, which keeps each run on one line.
        const nlohmann::ordered_json line = {
            {"started", iso_8601_utc(run.started_at)},
            {"instructions", run.instructions},
            {"text", run.text},
            {"service", run.service},
            {"model", run.model},
            {"tokens_in", optional_number(run.tokens_in)},
            {"tokens_out", optional_number(run.tokens_out)},
            {"outcome", ending_word(run.ending)},
            {"typed_characters", run.typed_characters},
            {"error", run.error},
            {"window", run.target_title},
        };
        // Bytes that are not UTF-8 (a window title as the system gave it) are
        // written as U+FFFD rather than failing the whole export.
        out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        // Checked after each run, so a full disk ends the export early instead of after the last
        // row.
        if (!out) return std::unexpected("The history could not be written to the export file.");
        ++written;
    }
    // Buffered text may fail to be written only now, so the count is returned only after this
    // second check.
    out.flush();
    if (!out) return std::unexpected("The history could not be written to the export file.");
    return written;
}

}  // namespace penwright
