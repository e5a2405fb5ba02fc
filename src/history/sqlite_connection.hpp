#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A thin hold on SQLite for the history: a connection, its prepared statements
// with values bound by position, and a transaction that rolls back unless it is
// committed. SQL text is only ever written here and in the history's own files;
// what the user typed reaches SQLite as bound values.
namespace penwright {

// What SQLite said when it refused: its extended result code and its words.
struct SqliteFailure {
    int code = 0;
    std::string message;

    // The primary result code (SQLITE_CORRUPT for SQLITE_CORRUPT_INDEX, and so on).
    int primary() const { return code & 0xff; }
    // Whether the file is damaged or no database at all, as opposed to a refusal
    // of the system (no access, disk full, locked).
    bool damaged() const;
};

template <class T>
using SqliteResult = std::expected<T, SqliteFailure>;

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    SqliteStatement(const SqliteStatement&) = delete;
    ~SqliteStatement();

    // Binds the values to ?1, ?2, ... in order. Text is copied; an empty
    // optional binds NULL.
    template <class... Values>
    SqliteResult<void> bind(const Values&... values) {
        int index = 0;
        SqliteResult<void> result;
        ((result = result ? bind_value(++index, values) : result), ...);
        return result;
    }

    // Binds one value to ?`index`.
    template <class Value>
    SqliteResult<void> bind_at(int index, const Value& value) {
        return bind_value(index, value);
    }

    // Steps once: true when a row came, false when the statement has finished.
    SqliteResult<bool> step();
    // Steps to the end, for statements that return no rows.
    SqliteResult<void> run();

    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;
    std::string text(int column) const;

private:
    SqliteResult<void> bind_value(int index, std::int64_t value);
    SqliteResult<void> bind_value(int index, std::string_view value);
    SqliteResult<void> bind_value(int index, const std::string& value) {
        return bind_value(index, std::string_view{value});
    }
    SqliteResult<void> bind_value(int index, const std::optional<std::int64_t>& value);
    SqliteFailure failure() const;

    sqlite3* db_;
    sqlite3_stmt* statement_;
};

class SqliteConnection {
public:
    // Opens the database file; `flags` as sqlite3_open_v2 takes them.
    static SqliteResult<SqliteConnection> open(const std::filesystem::path& file, int flags);

    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    ~SqliteConnection();

    // How long a statement waits for another connection's lock before it fails.
    void wait_when_busy(int milliseconds);

    SqliteResult<SqliteStatement> prepare(std::string_view sql);
    // Runs statements that take no values (the schema, pragmas, BEGIN and COMMIT).
    SqliteResult<void> execute(const char* sql);
    // The first column of the first row of a statement that takes no values
    // (empty text or zero when there is no row).
    SqliteResult<std::string> text_of(std::string_view sql);
    SqliteResult<std::int64_t> integer_of(std::string_view sql);

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    std::int64_t last_insert_id() const;

private:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    SqliteFailure failure() const;

    sqlite3* db_ = nullptr;
};

// A write transaction (BEGIN IMMEDIATE, so it waits for another writer at once
// rather than failing halfway); rolled back when dropped uncommitted.
class SqliteTransaction {
public:
    static SqliteResult<SqliteTransaction> begin(SqliteConnection& connection);
    SqliteTransaction(SqliteTransaction&& other) noexcept : connection_(other.connection_) {
        other.connection_ = nullptr;
    }
    SqliteTransaction& operator=(SqliteTransaction&&) = delete;
    ~SqliteTransaction();

    SqliteResult<void> commit();

private:
    explicit SqliteTransaction(SqliteConnection& connection) : connection_(&connection) {}
    SqliteConnection* connection_;
};

}  // namespace penwright
