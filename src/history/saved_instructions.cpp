/*
 * Lists, saves, renames and deletes the instructions a user keeps under a name, each with a single
 * SQL statement on the history's connection. The methods prepare, bind any values and step, and a
 * SQLite failure becomes the returned error through history_failure. Saving and renaming trim the
 * name first and refuse an empty one before the database is touched. Names are matched with ASCII
 * case folded, so "Ideas" and "ideas" are one entry.
 */
#include <sqlite3.h>

#include <string>

#include "history/history_database.hpp"
#include "history/run_history.hpp"

namespace penwright {

namespace {

// A name as it is kept: without the spaces around it, which no one sees.
std::string_view trimmed_name(std::string_view name) {
    constexpr std::string_view BLANKS = " \t\r\n\f\v";
    const auto begin = name.find_first_not_of(BLANKS);
    if (begin == std::string_view::npos) return {};
    // The result is a view into the caller's text; "  My list \n" gives "My list".
    return name.substr(begin, name.find_last_not_of(BLANKS) - begin + 1);
}

constexpr const char* NAME_NEEDED = "Saved instructions need a name.";

}  // namespace

std::expected<std::vector<SavedInstructions>, std::string> RunHistory::saved_instructions() {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The saved instructions could not be read", f));
    };
    auto statement =
        db_->connection.prepare("SELECT id, name, text FROM saved_instructions ORDER BY name COLLATE NOCASE, id");
    if (!statement) return failed(statement.error());
    std::vector<SavedInstructions> saved;
    while (true) {
        const auto row = statement->step();
        // A failure midway returns the error rather than the part of the list read so far.
        if (!row) return failed(row.error());
        if (!*row) return saved;
        saved.push_back({.id = statement->integer(0), .name = statement->text(1), .text = statement->text(2)});
    }
}

std::expected<std::int64_t, std::string> RunHistory::save_instructions(std::string_view name, std::string_view text) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The instructions could not be saved", f));
    };
    const std::string_view kept_name = trimmed_name(name);
    if (kept_name.empty()) return std::unexpected(NAME_NEEDED);
    // Saved under a name that is taken (ASCII letters folded), the text
    // replaces that entry's; its name stays as first written.
    auto statement = db_->connection.prepare(
        "INSERT INTO saved_instructions (name, text) VALUES (?1, ?2) "
        "ON CONFLICT (name COLLATE NOCASE) DO UPDATE SET text = excluded.text RETURNING id");
    // Preparing also fails if the table has no unique index on name with NOCASE, which the ON
    // CONFLICT target needs.
    if (!statement) return failed(statement.error());
    if (auto bound = statement->bind(kept_name, text); !bound) return failed(bound.error());
    // This first step does the insert or update and brings the RETURNING row.
    const auto row = statement->step();
    if (!row) return failed(row.error());
    const std::int64_t id = statement->integer(0);
    // The id is read before this, since stepping on ends the row. Running to the end completes the
    // statement and, outside a transaction, commits it.
    if (auto done = statement->run(); !done) return failed(done.error());
    return id;
}

std::expected<void, std::string> RunHistory::rename_instructions(std::int64_t id, std::string_view name) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The saved instructions could not be renamed", f));
    };
    const std::string_view kept_name = trimmed_name(name);
    if (kept_name.empty()) return std::unexpected(NAME_NEEDED);
    auto statement = db_->connection.prepare("UPDATE saved_instructions SET name = ?1 WHERE id = ?2");
    if (!statement) return failed(statement.error());
    if (auto bound = statement->bind(kept_name, id); !bound) return failed(bound.error());
    if (auto done = statement->run(); !done) {
        // The code is the extended one, so a taken name is told apart from other constraint
        // failures. Renaming "ideas" to "Ideas" does not conflict with itself, as it is the same
        // row.
        if (done.error().code == SQLITE_CONSTRAINT_UNIQUE) {
            return std::unexpected("Other saved instructions are named \"" + std::string{kept_name} +
                                   "\" already; choose another name.");
        }
        return failed(done.error());
    }
    // SQLite counts a matched row even when its name stays the same, so zero means no entry has
    // this id.
    if (db_->connection.changes() == 0) return std::unexpected("These saved instructions are no longer there.");
    return {};
}

std::expected<void, std::string> RunHistory::remove_instructions(std::int64_t id) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The saved instructions could not be deleted", f));
    };
    auto statement = db_->connection.prepare("DELETE FROM saved_instructions WHERE id = ?1");
    if (!statement) return failed(statement.error());
    if (auto bound = statement->bind(id); !bound) return failed(bound.error());
    // An id that is not there deletes nothing and still succeeds, unlike a rename.
    if (auto done = statement->run(); !done) return failed(done.error());
    return {};
}

}  // namespace penwright
