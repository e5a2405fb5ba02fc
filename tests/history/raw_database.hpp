#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace penwright::testing {

// A connection of the test's own, past the history, to make files and to look into them.
class RawDatabase {
public:
    explicit RawDatabase(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "open " << file << ": " << error();
    }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;
    ~RawDatabase() { sqlite3_close(db_); }

    void execute(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) ADD_FAILURE() << sql << ": " << error();
    }

    // The first column of the first row, as text; the error's words when it fails.
    std::string text_of(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return error();
        std::string text;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* bytes = sqlite3_column_text(statement, 0);
            if (bytes != nullptr) text = reinterpret_cast<const char*>(bytes);
        } else {
            text = error();
        }
        sqlite3_finalize(statement);
        return text;
    }

private:
    std::string error() const { return sqlite3_errmsg(db_); }
    sqlite3* db_ = nullptr;
};

}  // namespace penwright::testing
