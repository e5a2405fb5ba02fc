#include "history/history_schema.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <string>

namespace penwright {

namespace {

// Step N takes the database from version N to version N + 1; a new version of
// the schema is one more step at the end, never a change to an earlier one, as
// files of every earlier version are brought forward through them all.
//
// first_line and text_characters are kept beside the texts they come from, and
// the index holds every column the History list shows, so the list is read from
// the index alone and never from the pages of the texts. Saved instructions' names are
// unique with ASCII letters folded, as SQLite's NOCASE folds them.
constexpr std::array<const char*, 1> SCHEMA_STEPS = {
    R"sql(
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    started_at INTEGER NOT NULL,
    instructions TEXT NOT NULL,
    first_line TEXT NOT NULL,
    text TEXT NOT NULL,
    text_characters INTEGER NOT NULL,
    service TEXT NOT NULL,
    model TEXT NOT NULL,
    tokens_in INTEGER,
    tokens_out INTEGER,
    ending TEXT NOT NULL,
    typed_characters INTEGER NOT NULL,
    error TEXT NOT NULL,
    target_title TEXT NOT NULL
);
CREATE INDEX runs_listed ON runs (started_at, id, first_line, model, tokens_in, tokens_out, ending,
    typed_characters, text_characters);
CREATE TABLE saved_instructions (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    text TEXT NOT NULL
);
CREATE UNIQUE INDEX saved_instructions_by_name ON saved_instructions (name COLLATE NOCASE);
)sql",
};

}  // namespace

int history_schema_version() { return static_cast<int>(SCHEMA_STEPS.size()); }

SqliteResult<SchemaState> bring_schema_up_to_date(SqliteConnection& connection) {
    auto transaction = SqliteTransaction::begin(connection);
    if (!transaction) return std::unexpected(transaction.error());
    const auto found = connection.integer_of("PRAGMA user_version");
    if (!found) return std::unexpected(found.error());
    if (*found < 0) return std::unexpected(SqliteFailure{SQLITE_CORRUPT, "its schema version is below zero"});
    if (*found > history_schema_version()) return SchemaState::Newer;
    if (*found == history_schema_version()) return SchemaState::Current;
    for (auto step = static_cast<std::size_t>(*found); step < SCHEMA_STEPS.size(); ++step) {
        if (auto done = connection.execute(SCHEMA_STEPS[step]); !done) return std::unexpected(done.error());
    }
    // A pragma takes no bound values; the number is this program's own.
    const std::string set_version = "PRAGMA user_version = " + std::to_string(history_schema_version());
    if (auto done = connection.execute(set_version.c_str()); !done) return std::unexpected(done.error());
    if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
    return SchemaState::Current;
}

}  // namespace penwright
