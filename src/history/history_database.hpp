#pragma once

#include <string>
#include <string_view>

#include "history/run_history.hpp"
#include "history/sqlite_connection.hpp"

namespace penwright {

struct RunHistory::Database {
    SqliteConnection connection;
};

// The columns of a whole run in the order kept_run_from reads them.
inline constexpr std::string_view KEPT_RUN_COLUMNS =
    "id, started_at, instructions, text, service, model, tokens_in, tokens_out, ending, typed_characters, error, "
    "target_title";
KeptRun kept_run_from(const SqliteStatement& row);

// The words for a failed change or read: ours, then SQLite's after them.
inline std::string history_failure(std::string_view what, const SqliteFailure& failure) {
    std::string words{what};
    words += " (";
    words += failure.message;
    words += ")";
    return words;
}

}  // namespace penwright
