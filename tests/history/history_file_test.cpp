/*
 * Checks how opening a history treats the files on disk: their permissions, the log and index
 * SQLite keeps beside the database, damaged files, and files from a later version. Most tests lay
 * out files in a scratch folder, open the history and then compare names and bytes. Two outcomes
 * are kept apart throughout: an unreadable file is moved aside under a new name, while a newer one
 * or a folder stays where it is. Since a clean close removes the log, tests that need one act
 * while a connection is still open.
 */
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/run_history.hpp"
#include "history_fixture.hpp"
#include "raw_database.hpp"
#include "test_environment.hpp"

namespace penwright {
namespace {

namespace fs = std::filesystem;
using testing::RawDatabase;
using testing::read_bytes;

class HistoryFile : public testing::HistoryTest {
protected:
    fs::path beside(const char* name) const { return scratch.path() / name; }
};

// The mask keeps the permission bits together with setuid, setgid and sticky, and drops the file
// type. A missing file gives 0, which cannot pass for the expected 0600.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A set, because directory_iterator lists entries in no fixed order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator{folder}) names.insert(entry.path().filename().string());
    return names;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out << bytes;
}

// The process's umask for one test.
class ScopedUmask {
public:
    // umask() returns the mask it replaces, which is kept for the destructor. The mask belongs to
    // the whole process, so copying is ruled out: a second object would restore it twice.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// A closed history of a few runs with texts long enough to fill several pages.
void write_history_with_runs(const fs::path& file) {
    auto history = RunHistory::open(file);
    ASSERT_TRUE(history) << history.error().message;
    for (int n = 0; n < 20; ++n) {
        KeptRun run = testing::finished_run(n, 1000 + n);
        // 20 runs of 3000 characters make 60,000 bytes, about 15 pages of 4096, so that cutting
        // the file after three pages really loses data. The history closes when this function
        // returns.
        run.text = std::string(3000, static_cast<char>('a' + n));
        ASSERT_TRUE(history->add(run));
    }
}

TEST_F(HistoryFile, OnlyTheUserMayReadTheFileAndItsLog) {
    // With a mask of 0 nothing is taken away from the mode a file is created with, so the 0600
    // below must come from the code under test.
    const ScopedUmask everyone{0};
    auto history = RunHistory::open(file());
    ASSERT_TRUE(history) << history.error().message;
    ASSERT_TRUE(history->add(testing::finished_run(1, 100)));
    // The history is still open here, which is why the log exists and its mode can be checked.
    ASSERT_TRUE(fs::exists(beside("history.sqlite3-wal")));
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(mode_of(beside("history.sqlite3-wal")), 0600u);
    EXPECT_EQ(mode_of(beside("history.sqlite3-shm")), 0600u);
}

TEST_F(HistoryFile, AFileOthersCouldReadIsMadePrivate) {
    write_history_with_runs(file());
    fs::permissions(file(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // A leftover index with every permission set: tightening the main file alone would not be
    // enough.
    write_bytes(beside("history.sqlite3-shm"), "");
    fs::permissions(beside("history.sqlite3-shm"), fs::perms::all);

    auto history = RunHistory::open(file());
    ASSERT_TRUE(history) << history.error().message;
    EXPECT_EQ(history->list().value().size(), 20u);
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(mode_of(beside("history.sqlite3-shm")), 0600u);
}

TEST_F(HistoryFile, RunsOutliveTheProgramThatKeptThem) {
    write_history_with_runs(file());
    // Closed cleanly, the log is copied into the file and removed.
    EXPECT_EQ(names_in(scratch.path()), (std::set<std::string>{"history.sqlite3"}));
    // Opened only after the names were checked, as reading a database in WAL mode can create the
    // side files again.
    RawDatabase raw{file()};
    EXPECT_EQ(raw.text_of("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.text_of("PRAGMA user_version"), "1");
    EXPECT_EQ(raw.text_of("SELECT count(*) FROM runs"), "20");
}

TEST_F(HistoryFile, AnUnusableFileIsSetAsideAndANewHistoryBegun) {
    struct Case {
        const char* name;
        // Makes the damaged file from a good one.
        void (*damage)(const fs::path& file);
    };
    // The damage ranges from files that never were databases to ones with a sound start. 40 bytes
    // cut into SQLite's 100-byte header, while the last two cases leave the header whole: one
    // keeps just 12,288 bytes, the other overwrites the third page, from byte 8192. Checking the
    // header alone would miss those.
    const std::vector<Case> cases = {
        {"garbage", [](const fs::path& f) { write_bytes(f, std::string(5000, '\x5A') + "not a database"); }},
        {"text file", [](const fs::path& f) { write_bytes(f, "{\"runs\": []}\n"); }},
        {"header cut short", [](const fs::path& f) { fs::resize_file(f, 40); }},
        {"cut after the first pages", [](const fs::path& f) { fs::resize_file(f, 3 * 4096); }},
        {"a page overwritten",
         [](const fs::path& f) {
             std::fstream io{f, std::ios::binary | std::ios::in | std::ios::out};
             io.seekp(2 * 4096);
             io << std::string(4096, '\xEE');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder;
        const fs::path file = folder.path() / "history.sqlite3";
        write_history_with_runs(file);
        c.damage(file);
        // Read before the open, so the comparison below shows that the file was moved without any
        // change.
        const std::string damaged = read_bytes(file);

        auto refused = RunHistory::open(file);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, HistoryError::Kind::Unreadable) << refused.error().message;
        const fs::path kept = folder.path() / "history.unreadable.sqlite3";
        EXPECT_EQ(refused.error().set_aside_as, kept);
        EXPECT_NE(refused.error().message.find(kept.string()), std::string::npos) << refused.error().message;
        EXPECT_EQ(read_bytes(kept), damaged);
        // The refused open must not begin a new history itself; that is left to the next call.
        EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"history.unreadable.sqlite3"}));

        auto begun = RunHistory::open(file);
        ASSERT_TRUE(begun) << begun.error().message;
        EXPECT_TRUE(begun->list().value().empty());
        EXPECT_TRUE(begun->add(testing::finished_run(1, 100)));
    }
}

TEST_F(HistoryFile, ASetAsideFileIsNeverOverwritten) {
    write_bytes(beside("history.unreadable.sqlite3"), "first");
    // Only a log bears the -2 name, with no database beside it. The name still counts as taken,
    // since a file moved there would be paired with a log that is not its own, so the next one is
    // -3.
    write_bytes(beside("history.unreadable-2.sqlite3-wal"), "a log of another");
    write_bytes(file(), "second");

    const auto refused = RunHistory::open(file());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().set_aside_as, beside("history.unreadable-3.sqlite3"));
    EXPECT_EQ(read_bytes(beside("history.unreadable.sqlite3")), "first");
    EXPECT_EQ(read_bytes(beside("history.unreadable-2.sqlite3-wal")), "a log of another");
    EXPECT_EQ(read_bytes(beside("history.unreadable-3.sqlite3")), "second");
}

TEST_F(HistoryFile, TheLogOfAnUnusableFileGoesWithIt) {
    write_bytes(file(), "not a database");
    write_bytes(beside("history.sqlite3-wal"), "its log");
    write_bytes(beside("history.sqlite3-shm"), "its index");

    ASSERT_FALSE(RunHistory::open(file()));
    // If the log stayed behind, a new history under the old name would find it beside itself.
    EXPECT_EQ(read_bytes(beside("history.unreadable.sqlite3-wal")), "its log");
    // The index is SQLite's to rebuild from the log; it only has to go along.
    EXPECT_EQ(names_in(scratch.path()),
              (std::set<std::string>{"history.unreadable.sqlite3", "history.unreadable.sqlite3-wal",
                                     "history.unreadable.sqlite3-shm"}));
    EXPECT_TRUE(RunHistory::open(file()));
}

TEST_F(HistoryFile, ALogLeftWithoutItsFileIsNotReplayedIntoANewOne) {
    // A log full of committed runs, copied away while its history was open.
    const fs::path other = beside("other.sqlite3");
    {
        auto history = RunHistory::open(other);
        ASSERT_TRUE(history) << history.error().message;
        ASSERT_TRUE(history->add(testing::finished_run(1, 100)));
        // Copied before the block ends, because the clean close would empty the log into its file
        // and remove it.
        fs::copy_file(beside("other.sqlite3-wal"), beside("history.sqlite3-wal"));
    }
    // Guards the test itself: an empty log would have nothing to replay, and the check below would
    // pass without proving anything.
    ASSERT_GT(fs::file_size(beside("history.sqlite3-wal")), 0u);

    RunHistory history = open_history();
    EXPECT_TRUE(history.list().value().empty());
}

TEST_F(HistoryFile, ALaterVersionsFileIsLeftByteForByte) {
    {
        // The block closes the connection, which moves the log into the file, so the bytes read
        // next are the complete database.
        RawDatabase raw{file()};
        raw.execute(
            "PRAGMA journal_mode = WAL; CREATE TABLE runs (x); INSERT INTO runs VALUES (1); "
            "PRAGMA user_version = 2");
    }
    const std::string bytes = read_bytes(file());
    const auto names = names_in(scratch.path());

    // Tried twice, so that a first refusal which left something behind would show in the second or
    // in the comparisons after it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto refused = RunHistory::open(file());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, HistoryError::Kind::Newer);
        EXPECT_NE(refused.error().message.find("later version"), std::string::npos) << refused.error().message;
    }
    EXPECT_EQ(read_bytes(file()), bytes);
    EXPECT_EQ(names_in(scratch.path()), names);
}

TEST_F(HistoryFile, ALaterVersionStillInTheLogIsSeen) {
    // A later version moved the file on and was killed before it copied its
    // log into the file: the header still says version 1.
    write_history_with_runs(file());
    const fs::path copy = beside("copy");
    fs::create_directory(copy);
    {
        RawDatabase raw{file()};
        // Without automatic checkpoints the new version number stays in the log. Both files are
        // copied while the connection is open, so the copy's main file still says 1 and only its
        // log says 7.
        raw.execute("PRAGMA wal_autocheckpoint = 0; PRAGMA user_version = 7");
        fs::copy_file(file(), copy / "history.sqlite3");
        fs::copy_file(beside("history.sqlite3-wal"), copy / "history.sqlite3-wal");
    }
    const std::string bytes = read_bytes(copy / "history.sqlite3");
    const std::string log = read_bytes(copy / "history.sqlite3-wal");

    // Finding the 7 means reading the log as well, yet neither file may change: a checkpoint on
    // the way would alter the main file.
    const auto refused = RunHistory::open(copy / "history.sqlite3");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HistoryError::Kind::Newer) << refused.error().message;
    EXPECT_EQ(read_bytes(copy / "history.sqlite3"), bytes);
    EXPECT_EQ(read_bytes(copy / "history.sqlite3-wal"), log);
}

TEST_F(HistoryFile, AFolderInThePlaceOfTheFileIsAFailureAndStays) {
    fs::create_directory(file());
    const auto refused = RunHistory::open(file());
    ASSERT_FALSE(refused);
    // Failed, not Unreadable: a folder is no damaged history, so it must not be renamed out of the
    // way.
    EXPECT_EQ(refused.error().kind, HistoryError::Kind::Failed);
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(names_in(scratch.path()), (std::set<std::string>{"history.sqlite3"}));
}

TEST_F(HistoryFile, TheHistoryLivesInTheDataFolder) {
    // Points the configuration folder at the scratch folder for this test, so the path does not
    // depend on the user's own setting.
    const testing::ScopedEnv xdg{"XDG_CONFIG_HOME", scratch.path().string()};
    EXPECT_EQ(history_path(), scratch.path() / "Penwright" / "history.sqlite3");
}

}  // namespace
}  // namespace penwright
