#pragma once

#include <filesystem>

#include "common/io_error.hpp"

// The history holds what the user wrote; only the user may read it.
namespace penwright {

// Creates `file` empty (an empty file is a new database to SQLite) with the
// user's access only, when it is missing. On Linux its mode is 0600 from the
// start, whatever the umask; SQLite gives the -wal and -shm files it makes the
// mode of the database file. On Windows the per-user data folder's access list
// is enough, and SQLite creates the file itself.
IoResult create_private_database(const std::filesystem::path& file);

// Takes others' access away from an existing database file and its -wal and
// -shm, which a copy from elsewhere may have brought with a wider mode. Nothing
// on Windows.
void keep_database_private(const std::filesystem::path& file);

}  // namespace penwright
