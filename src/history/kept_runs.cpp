/*
 * Stores runs in the runs table and reads them back, whole or as summaries for the list, and also
 * deletes them and adds up their tokens. Apart from remove_all, each operation prepares a
 * statement, binds its values and then runs or steps it, and an SQLite failure at any stage comes
 * back as a sentence naming what could not be done. They all share one connection, so an insert's
 * id or a count of changed rows must be read before another statement changes the table.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "history/history_database.hpp"
#include "history/run_history.hpp"
#include "history/run_summary_text.hpp"

namespace penwright {

namespace {

// A LIKE pattern that finds `search` anywhere, with no character of it special.
std::string containing(std::string_view search) {
    std::string pattern = "%";
    for (const char c : search) {
        // The backslash matches the ESCAPE clause in list: a search for 50%_a becomes %50\%\_a%.
        // Going byte by byte is fine in UTF-8, where these three never occur inside a longer
        // character.
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// Binds a run's members in the order of the columns of INSERT and UPDATE below.
SqliteResult<void> bind_run(SqliteStatement& statement, const KeptRun& run) {
    // Fills ?1 to ?13. The first line and the character count are worked out here from the texts,
    // so neither add nor update can store them out of step. A new column needs its place here and
    // in both statements.
    return statement.bind(run.started_at, run.instructions, first_line_of(run.instructions), run.text,
                          code_points_in(run.text), run.service, run.model, run.tokens_in, run.tokens_out,
                          ending_word(run.ending), run.typed_characters, run.error, run.target_title);
}

}  // namespace

// Reads by position, counted from 0, so it fits only a SELECT of KEPT_RUN_COLUMNS that stands on a
// row. The export uses it too. An ending word that is not recognised reads as UnderWay.
KeptRun kept_run_from(const SqliteStatement& row) {
    return KeptRun{
        .id = row.integer(0),
        .started_at = row.integer(1),
        .instructions = row.text(2),
        .text = row.text(3),
        .service = row.text(4),
        .model = row.text(5),
        .tokens_in = row.optional_integer(6),
        .tokens_out = row.optional_integer(7),
        .ending = ending_from_word(row.text(8)).value_or(RunEnding::UnderWay),
        .typed_characters = row.integer(9),
        .error = row.text(10),
        .target_title = row.text(11),
    };
}

// Ignores run.id: SQLite assigns the id, which is returned for later calls to update, find or
// remove.
std::expected<std::int64_t, std::string> RunHistory::add(const KeptRun& run) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The run could not be kept", f));
    };
    auto statement = db_->connection.prepare(
        "INSERT INTO runs (started_at, instructions, first_line, text, text_characters, service, model, tokens_in, "
        "tokens_out, ending, typed_characters, error, target_title) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    if (!statement) return failed(statement.error());
    if (auto bound = bind_run(*statement, run); !bound) return failed(bound.error());
    if (auto done = statement->run(); !done) return failed(done.error());
    return db_->connection.last_insert_id();
}

// Replaces every column but the id, so the caller must pass the whole run, not just the members
// that changed.
std::expected<void, std::string> RunHistory::update(const KeptRun& run) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The run could not be updated in the history", f));
    };
    auto statement = db_->connection.prepare(
        "UPDATE runs SET started_at = ?1, instructions = ?2, first_line = ?3, text = ?4, text_characters = ?5, "
        "service = ?6, model = ?7, tokens_in = ?8, tokens_out = ?9, ending = ?10, typed_characters = ?11, "
        "error = ?12, target_title = ?13 WHERE id = ?14");
    if (!statement) return failed(statement.error());
    if (auto bound = bind_run(*statement, run); !bound) return failed(bound.error());
    // The id comes after the thirteen values of bind_run, hence 14.
    if (auto bound = statement->bind_at(14, run.id); !bound) return failed(bound.error());
    if (auto done = statement->run(); !done) return failed(done.error());
    // SQLite counts a matched row even if its values stay the same, so 0 means that no run has
    // this id, for example because it was deleted in the meantime.
    if (db_->connection.changes() == 0) return std::unexpected("The run is no longer in the history.");
    return {};
}

// A missing run is not an error: it gives an empty optional, while a failed read gives the
// message. One step is enough, as the id is the primary key.
std::expected<std::optional<KeptRun>, std::string> RunHistory::find(std::int64_t id) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The run could not be read from the history", f));
    };
    auto statement = db_->connection.prepare("SELECT " + std::string{KEPT_RUN_COLUMNS} + " FROM runs WHERE id = ?1");
    if (!statement) return failed(statement.error());
    if (auto bound = statement->bind(id); !bound) return failed(bound.error());
    const auto row = statement->step();
    if (!row) return failed(row.error());
    if (!*row) return std::nullopt;
    return kept_run_from(*statement);
}

// Newest runs first, and the higher id first among those of the same second. An empty search lists
// all runs up to the limit.
std::expected<std::vector<RunSummary>, std::string> RunHistory::list(std::string_view search, std::size_t limit) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The history could not be read", f));
    };
    // These columns are all in the index runs_listed; one added here but not there would make the
    // plain list read the table as well. A search has to read the table anyway, for the full
    // texts.
    constexpr std::string_view COLUMNS =
        "SELECT id, started_at, first_line, model, tokens_in, tokens_out, ending, typed_characters, "
        "text_characters FROM runs ";
    // The limit is ?1 although it stands last, so that it keeps its number whether or not the
    // search adds ?2.
    constexpr std::string_view ORDER = " ORDER BY started_at DESC, id DESC LIMIT ?1";
    // SQLite's LIKE folds ASCII letters only, as the search should.
    const std::string sql =
        std::string{COLUMNS} +
        (search.empty() ? "" : "WHERE instructions LIKE ?2 ESCAPE '\\' OR text LIKE ?2 ESCAPE '\\'") +
        std::string{ORDER};
    auto statement = db_->connection.prepare(sql);
    if (!statement) return failed(statement.error());
    // SQLite takes a negative LIMIT as no limit, and a larger size_t could turn negative in the
    // cast, so it is capped first.
    const auto most = static_cast<std::int64_t>(
        std::min<std::size_t>(limit, static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())));
    // Must make the same choice as the SQL above: without a search there is no ?2 to bind.
    auto bound = search.empty() ? statement->bind(most) : statement->bind(most, containing(search));
    if (!bound) return failed(bound.error());
    std::vector<RunSummary> summaries;
    while (true) {
        const auto row = statement->step();
        if (!row) return failed(row.error());
        if (!*row) return summaries;
        summaries.push_back(RunSummary{
            .id = statement->integer(0),
            .started_at = statement->integer(1),
            .first_line = statement->text(2),
            .model = statement->text(3),
            .tokens_in = statement->optional_integer(4),
            .tokens_out = statement->optional_integer(5),
            .ending = ending_from_word(statement->text(6)).value_or(RunEnding::UnderWay),
            .typed_characters = statement->integer(7),
            .text_characters = statement->integer(8),
        });
    }
}

// Deleting an id that is not there succeeds, unlike update, since the run is gone either way.
std::expected<void, std::string> RunHistory::remove(std::int64_t id) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The run could not be deleted from the history", f));
    };
    auto statement = db_->connection.prepare("DELETE FROM runs WHERE id = ?1");
    if (!statement) return failed(statement.error());
    if (auto bound = statement->bind(id); !bound) return failed(bound.error());
    if (auto done = statement->run(); !done) return failed(done.error());
    return {};
}

// Has no values to bind, so it is executed directly. Only runs go; saved instructions are in a
// table of their own.
std::expected<void, std::string> RunHistory::remove_all() {
    if (auto done = db_->connection.execute("DELETE FROM runs"); !done) {
        return std::unexpected(history_failure("The history could not be deleted", done.error()));
    }
    return {};
}

// A run started exactly at `before` stays. Returns how many were deleted, which may be 0.
std::expected<std::int64_t, std::string> RunHistory::remove_older_than(std::int64_t before) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The old runs could not be deleted from the history", f));
    };
    auto statement = db_->connection.prepare("DELETE FROM runs WHERE started_at < ?1");
    if (!statement) return failed(statement.error());
    if (auto bound = statement->bind(before); !bound) return failed(bound.error());
    if (auto done = statement->run(); !done) return failed(done.error());
    return db_->connection.changes();
}

// Counts runs started at `since` or later, one entry per model in order of name; with no such runs
// the result is empty. SUM over nothing but nulls is null, which COALESCE turns into 0. Two runs
// of a model with 100 and unknown tokens in give 100 tokens and 2 runs.
std::expected<std::vector<ModelTokens>, std::string> RunHistory::tokens_since(std::int64_t since) {
    const auto failed = [](const SqliteFailure& f) {
        return std::unexpected(history_failure("The tokens used could not be counted", f));
    };
    // A run whose service did not count its tokens adds none, but is a run.
    auto statement = db_->connection.prepare(
        "SELECT model, COALESCE(SUM(tokens_in), 0), COALESCE(SUM(tokens_out), 0), COUNT(*) FROM runs "
        "WHERE started_at >= ?1 GROUP BY model ORDER BY model");
    if (!statement) return failed(statement.error());
    if (auto bound = statement->bind(since); !bound) return failed(bound.error());
    std::vector<ModelTokens> per_model;
    while (true) {
        const auto row = statement->step();
        if (!row) return failed(row.error());
        if (!*row) return per_model;
        per_model.push_back(ModelTokens{
            .model = statement->text(0),
            .tokens_in = statement->integer(1),
            .tokens_out = statement->integer(2),
            .runs = statement->integer(3),
        });
    }
}

}  // namespace penwright
