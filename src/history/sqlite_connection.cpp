/*
 * Wraps SQLite's C interface in owners that release their handle when destroyed and in results
 * that carry SQLite's code and message. A connection prepares statements; a statement is bound,
 * then stepped, and its columns are read while the last step returned true. A transaction points
 * to its connection object, which must stay alive and in place until the transaction ends. Failure
 * details come from the connection's last error, so they are fetched before another call on that
 * connection.
 */
#include "history/sqlite_connection.hpp"

#include <sqlite3.h>

#include <utility>

namespace penwright {

// Compares primary codes: SQLITE_CORRUPT_INDEX is 779, and 779 & 0xff is 11, SQLITE_CORRUPT.
bool SqliteFailure::damaged() const { return primary() == SQLITE_CORRUPT || primary() == SQLITE_NOTADB; }

// The source is left with null, so the handle is finalized once; finalizing null does nothing.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteFailure SqliteStatement::failure() const { return {sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)}; }

SqliteResult<bool> SqliteStatement::step() {
    switch (sqlite3_step(statement_)) {
        case SQLITE_ROW: return true;
        case SQLITE_DONE: return false;
        default: return std::unexpected(failure());
    }
}

SqliteResult<void> SqliteStatement::run() {
    while (true) {
        const auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

std::int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::optional<std::int64_t> SqliteStatement::optional_integer(int column) const {
    // sqlite3_column_int64 reads NULL as 0, so the type is asked first to keep an unknown value
    // apart from zero.
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::text(int column) const {
    // The text is fetched before its byte count, since fetching may convert the value; the count
    // keeps zero bytes inside the text.
    const auto* bytes = sqlite3_column_text(statement_, column);
    if (bytes == nullptr) return {};
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

SqliteResult<void> SqliteStatement::bind_value(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) return std::unexpected(failure());
    return {};
}

SqliteResult<void> SqliteStatement::bind_value(int index, std::string_view value) {
    // A pointer is needed even for an empty text, or SQLite binds NULL.
    const char* data = value.empty() ? "" : value.data();
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the caller's string may go
    // away before the statement runs.
    if (sqlite3_bind_text64(statement_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        return std::unexpected(failure());
    }
    return {};
}

SqliteResult<void> SqliteStatement::bind_value(int index, const std::optional<std::int64_t>& value) {
    if (value) return bind_value(index, *value);
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) return std::unexpected(failure());
    return {};
}

SqliteResult<SqliteConnection> SqliteConnection::open(const std::filesystem::path& file, int flags) {
    const std::u8string name = file.u8string();
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
    // Owned before the result is checked, because a failed open usually still gives a handle that
    // must be closed, and its message is read from that handle below.
    SqliteConnection connection{db};
    if (opened != SQLITE_OK) {
        if (db == nullptr) return std::unexpected(SqliteFailure{opened, sqlite3_errstr(opened)});
        return std::unexpected(connection.failure());
    }
    sqlite3_extended_result_codes(db, 1);
    return connection;
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
        // Closing null does nothing; with statements still open, close_v2 puts off the real close
        // until the last is finalized.
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(db_); }

SqliteFailure SqliteConnection::failure() const { return {sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)}; }

void SqliteConnection::wait_when_busy(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

SqliteResult<SqliteStatement> SqliteConnection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed, so sql needs no terminating zero. Only its first statement is
    // compiled; the rest is ignored.
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &statement, nullptr) != SQLITE_OK) {
        return std::unexpected(failure());
    }
    return SqliteStatement{db_, statement};
}

SqliteResult<void> SqliteConnection::execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return std::unexpected(failure());
    return {};
}

SqliteResult<std::string> SqliteConnection::text_of(std::string_view sql) {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    const auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    // A NULL in the column also gives empty text, so it looks the same as no row.
    return *row ? statement->text(0) : std::string{};
}

SqliteResult<std::int64_t> SqliteConnection::integer_of(std::string_view sql) {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    const auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    return *row ? statement->integer(0) : 0;
}

std::int64_t SqliteConnection::changes() const { return sqlite3_changes64(db_); }

std::int64_t SqliteConnection::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

SqliteResult<SqliteTransaction> SqliteTransaction::begin(SqliteConnection& connection) {
    // When the write lock is refused no transaction object is made, so nothing is rolled back.
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    return SqliteTransaction{connection};
}

SqliteTransaction::~SqliteTransaction() {
    // Null after a commit or a move, when this object has nothing left to roll back.
    if (connection_ != nullptr) {
        auto ignored = connection_->execute("ROLLBACK");
        (void)ignored;
    }
}

SqliteResult<void> SqliteTransaction::commit() {
    // Not to be called again after success, since connection_ is null from then on.
    auto committed = connection_->execute("COMMIT");
    // A failed COMMIT can leave the transaction open (SQLITE_BUSY); the
    // destructor then rolls it back.
    if (committed) connection_ = nullptr;
    return committed;
}

}  // namespace penwright
