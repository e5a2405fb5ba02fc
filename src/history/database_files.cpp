/*
 * Handles a database together with its companion files, so that a log never ends up beside a
 * database it does not belong to. Setting aside looks for a name free for all three files, renames
 * the database first and then its companions.
 */
#include "history/database_files.hpp"

#include <string>

#include "profile/file_access.hpp"
#include "profile/set_aside_name.hpp"

namespace penwright {

namespace fs = std::filesystem;

namespace {

constexpr int MOST_SET_ASIDE = 100;
constexpr const char* COMPANION_SUFFIXES[] = {"-wal", "-shm"};

// A companion left over under the new name counts too, or the renamed database would find a
// foreign log beside it.
bool name_taken(const fs::path& database) {
    if (entry_exists(database)) return true;
    for (const char* suffix : COMPANION_SUFFIXES) {
        if (entry_exists(companion_file(database, suffix))) return true;
    }
    return false;
}

}  // namespace

fs::path companion_file(const fs::path& database, const char* suffix) {
    fs::path companion = database;
    // Appends to the file name itself, giving history.sqlite3-wal; the / operator would make a
    // path below the database.
    companion += suffix;
    return companion;
}

IoResult remove_orphaned_companions(const fs::path& database) {
    for (const char* suffix : COMPANION_SUFFIXES) {
        if (auto removed = remove_file(companion_file(database, suffix)); !removed) return removed;
    }
    return {};
}

std::expected<fs::path, IoError> set_aside_database(const fs::path& database) {
    for (int number = 1;; ++number) {
        const fs::path to = set_aside_name(database, number);
        // Numbers 1 to 99 are skipped while taken. Number 100 is tried unchecked, so the rename's
        // result ends the search.
        if (number < MOST_SET_ASIDE && name_taken(to)) continue;
        if (const IoResult moved = rename_without_replacing(database, to); !moved)
            return std::unexpected(moved.error());
        // The log goes with the file it belongs to; where it cannot, it goes,
        // lest the next database of the old name take it for its own.
        for (const char* suffix : COMPANION_SUFFIXES) {
            const fs::path companion = companion_file(database, suffix);
            if (!entry_exists(companion)) continue;
            if (rename_without_replacing(companion, companion_file(to, suffix))) continue;
            if (auto removed = remove_file(companion); !removed) return std::unexpected(removed.error());
        }
        return to;
    }
}

}  // namespace penwright
