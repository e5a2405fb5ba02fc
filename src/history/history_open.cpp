#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

#include "common/log.hpp"
#include "history/database_files.hpp"
#include "history/history_database.hpp"
#include "history/history_schema.hpp"
#include "history/private_database_file.hpp"
#include "history/run_history.hpp"
#include "profile/file_access.hpp"

namespace penwright {

namespace fs = std::filesystem;

namespace {

// Long enough for another Penwright's transaction on the same file to end.
constexpr int BUSY_WAIT_MS = 5000;

// A path for the screen and the log as UTF-8, which string() is not on Windows.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// Why a file could not be opened, before the words for the user are made.
struct Refusal {
    HistoryError::Kind kind;
    std::string detail;
};

Refusal refusal(const SqliteFailure& failure) {
    return {failure.damaged() ? HistoryError::Kind::Unreadable : HistoryError::Kind::Failed, failure.message};
}

// The schema version in the file's header; nothing when the header is not an
// SQLite one (the open that follows says what is wrong).
std::optional<std::int64_t> version_in_header(const fs::path& file) {
    constexpr std::string_view MAGIC{"SQLite format 3\0", 16};
    constexpr std::size_t USER_VERSION_AT = 60;
    std::array<char, 100> header{};
    std::ifstream in{file, std::ios::binary};
    if (!in.read(header.data(), header.size())) return std::nullopt;
    if (std::string_view{header.data(), MAGIC.size()} != MAGIC) return std::nullopt;
    std::uint32_t version = 0;
    for (std::size_t i = USER_VERSION_AT; i < USER_VERSION_AT + 4; ++i) {
        version = version << 8 | static_cast<unsigned char>(header[i]);
    }
    return static_cast<std::int32_t>(version);
}

// The schema version the file holds, looked at without writing anything, so a
// later version's file is left exactly as it is. Without a write-ahead log the
// file's header says it; with one, the last version committed may be in the
// log, and SQLite reads the two together on a read-only connection.
std::expected<std::optional<std::int64_t>, Refusal> version_on_disk(const fs::path& file) {
    std::error_code ec;
    if (fs::file_size(companion_file(file, "-wal"), ec) == 0 || ec) return version_in_header(file);
    auto connection = SqliteConnection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!connection) return std::unexpected(refusal(connection.error()));
    connection->wait_when_busy(BUSY_WAIT_MS);
    const auto version = connection->integer_of("PRAGMA user_version");
    if (!version) return std::unexpected(refusal(version.error()));
    return *version;
}

// The connection to a usable database of this version's schema.
std::expected<SqliteConnection, Refusal> open_connection(const fs::path& file) {
    using Kind = HistoryError::Kind;
    if (!entry_exists(file)) {
        if (auto removed = remove_orphaned_companions(file); !removed) {
            return std::unexpected(Refusal{Kind::Failed, removed.error().text()});
        }
        if (auto created = create_private_database(file); !created) {
            return std::unexpected(Refusal{Kind::Failed, created.error().text()});
        }
    }
    const auto version = version_on_disk(file);
    if (!version) return std::unexpected(version.error());
    if (*version && **version > history_schema_version()) return std::unexpected(Refusal{Kind::Newer, {}});

    auto connection = SqliteConnection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!connection) return std::unexpected(refusal(connection.error()));
    connection->wait_when_busy(BUSY_WAIT_MS);
    const auto check = connection->text_of("PRAGMA quick_check");
    if (!check) return std::unexpected(refusal(check.error()));
    if (*check != "ok") return std::unexpected(Refusal{Kind::Unreadable, *check});

    // synchronous=NORMAL with the write-ahead log: a killed program loses no
    // committed transaction (only a power cut may lose the last few). Deleted
    // runs are overwritten in the file, not only unlinked from it.
    if (auto set = connection->execute("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
                                       "PRAGMA secure_delete = ON");
        !set) {
        return std::unexpected(refusal(set.error()));
    }
    const auto schema = bring_schema_up_to_date(*connection);
    if (!schema) return std::unexpected(refusal(schema.error()));
    if (*schema == SchemaState::Newer) return std::unexpected(Refusal{Kind::Newer, {}});

    keep_database_private(file);
    const auto journal = connection->text_of("PRAGMA journal_mode = WAL");
    if (!journal) return std::unexpected(refusal(journal.error()));
    if (*journal != "wal") return std::unexpected(Refusal{Kind::Failed, "the journal stays " + *journal});
    return std::move(*connection);
}

}  // namespace

std::expected<RunHistory, HistoryError> RunHistory::open(const fs::path& file) {
    using Kind = HistoryError::Kind;
    auto connection = open_connection(file);
    if (connection) return RunHistory{std::make_unique<Database>(Database{std::move(*connection)})};

    // Every connection to the file is closed by now, so it can be renamed.
    const Refusal& refused = connection.error();
    switch (refused.kind) {
        case Kind::Newer:
            return std::unexpected(
                HistoryError{Kind::Newer,
                             "The history was written by a later version of Penwright: it is left as it is, and no "
                             "history is kept."});
        case Kind::Failed:
            return std::unexpected(HistoryError{Kind::Failed, "The history " + utf8(file) + " could not be opened (" +
                                                                  refused.detail + "); no history is kept."});
        case Kind::Unreadable: break;
    }
    const auto kept = set_aside_database(file);
    if (!kept) {
        return std::unexpected(HistoryError{Kind::Failed, "The history " + utf8(file) + " is not usable (" +
                                                              refused.detail + ") and could not be renamed (" +
                                                              kept.error().text() + "); no history is kept."});
    }
    log().warn("The unusable history ({}) was renamed to {}", refused.detail, utf8(*kept));
    return std::unexpected(HistoryError{Kind::Unreadable,
                                        "The history was not usable (" + refused.detail + "): it was kept as " +
                                            utf8(*kept) + ", and a new history is begun.",
                                        *kept});
}

RunHistory::RunHistory(std::unique_ptr<Database> db) : db_(std::move(db)) {}
RunHistory::RunHistory(RunHistory&&) noexcept = default;
RunHistory& RunHistory::operator=(RunHistory&&) noexcept = default;
RunHistory::~RunHistory() = default;

}  // namespace penwright
