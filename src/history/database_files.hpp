#pragma once

#include <expected>
#include <filesystem>

#include "common/io_error.hpp"

// The database file and the files SQLite keeps beside it while it is in use:
// the write-ahead log (-wal), which holds committed transactions not yet copied
// into the file, and its index (-shm).
namespace penwright {

// The file beside `database` with `suffix` ("-wal" or "-shm") after its name.
std::filesystem::path companion_file(const std::filesystem::path& database, const char* suffix);

// Removes a -wal and -shm left without their database: SQLite would replay an
// old log into a new file of the same name.
IoResult remove_orphaned_companions(const std::filesystem::path& database);

// Renames an unusable database to the first free name beside it
// (history.unreadable.sqlite3, then history.unreadable-2.sqlite3, ...), with its
// -wal and -shm under the new name; returns the new name.
std::expected<std::filesystem::path, IoError> set_aside_database(const std::filesystem::path& database);

}  // namespace penwright
