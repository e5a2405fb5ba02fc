/*
 * Checks loading and saving the profile on a real file system, inside a scratch folder that the
 * fixture sets as the settings base. The first group covers what a load returns and which bytes a
 * save leaves, including hand-edited, linked and unusable files. The second provokes failing saves
 * and compares the folder before and after. Folder listings are compared as whole sets, so a
 * leftover temporary file fails a test.
 */
#include "profile/profile_store.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "profile_printing.hpp"

#include "profile/data_folder.hpp"
#include "profile/profile_file.hpp"
#include "scratch_folder.hpp"

namespace penwright {
namespace {

namespace fs = std::filesystem;
using testing::DataFolderTest;
using testing::entry_names;
using testing::read_bytes;
using testing::write_bytes;

// Mixes everything that needs care in JSON or UTF-8. NextSaveWritesStandardForm searches for the
// speed 1000 literally, so change both together.
UserProfile tricky_profile() {
    return UserProfile{
        .first_name = "Zoë \"Zo\"",
        .last_name = "Back\\slash/Øre",
        .dob = "1990-01-02",
        .gender = Gender::Other,
        .writing_style = "Line one.\nLine\ttwo.\r\nBell\x07 and \x1f.",
        .extra_info = "Привет 李 😀 and more\u3000text",
        .typing_speed_wpm = 1000,
    };
}

using ProfileStoreTest = DataFolderTest;

TEST_F(ProfileStoreTest, FirstStartGivesDefaultProfileAndWritesNothing) {
    EXPECT_EQ(load_profile(), UserProfile{});
    EXPECT_TRUE(fs::is_directory(data_folder()));
    // Loading may create the folder, but must not write the defaults into it.
    EXPECT_TRUE(fs::is_empty(data_folder()));
}

TEST_F(ProfileStoreTest, DefaultProfileIsSavedByteForByte) {
    ASSERT_TRUE(save_profile(UserProfile{}));
    EXPECT_EQ(read_bytes(profile_file()), DEFAULT_FILE);
    EXPECT_EQ(entry_names(data_folder()), std::set<std::string>{"penwright_profile.json"});
}

TEST_F(ProfileStoreTest, SavedProfileLoadsBackIdentical) {
    const UserProfile p = tricky_profile();
    ASSERT_TRUE(save_profile(p));
    EXPECT_EQ(load_profile(), p);
    EXPECT_EQ(read_bytes(profile_file()), serialize_profile(p));
}

TEST_F(ProfileStoreTest, LaterSaveReplacesEarlierOne) {
    ASSERT_TRUE(save_profile(tricky_profile()));
    // Shorter than the first profile, so old bytes left at the end of the file would show.
    UserProfile shorter;
    shorter.first_name = "Al";
    ASSERT_TRUE(save_profile(shorter));
    EXPECT_EQ(read_bytes(profile_file()), serialize_profile(shorter));
    EXPECT_EQ(load_profile(), shorter);
    EXPECT_EQ(entry_names(data_folder()), std::set<std::string>{"penwright_profile.json"});
}

// The text is valid JSON but lacks fields and has a lower-case gender. The name Ada must not be
// taken over, and the user's file must survive the load.
TEST_F(ProfileStoreTest, UnusableFileGivesDefaultsAndStaysUntouched) {
    const std::string unusable = "{\"first_name\": \"Ada\", \"gender\": \"female\"}";
    write_bytes(profile_file(), unusable);
    EXPECT_EQ(load_profile(), UserProfile{});
    EXPECT_EQ(read_bytes(profile_file()), unusable);
}

TEST_F(ProfileStoreTest, FolderInPlaceOfTheFileGivesDefaults) {
    fs::create_directories(profile_file());
    EXPECT_EQ(load_profile(), UserProfile{});
}

// What a hand-edited file holds that the program does not write is rewritten
// in the standard form on the next save.
TEST_F(ProfileStoreTest, NextSaveWritesStandardForm) {
    const UserProfile p = tricky_profile();
    const std::string standard = serialize_profile(p);
    const std::string with_extra_key = "{\"theme\": {\"dark\": [true]},\n" + standard.substr(2);
    std::string reordered = standard;
    // Speed is the last field, so the comma before it is removed with it and the object stays
    // valid; the line then returns as the first key. If the text were not found, erase would throw
    // std::out_of_range.
    const std::string speed_line = ",\n  \"typing_speed_wpm\": 1000";
    reordered.erase(reordered.find(speed_line), speed_line.size());
    reordered.replace(0, 2, "{\"typing_speed_wpm\": 1000,\n");

    for (const std::string& hand_made : {with_extra_key, reordered}) {
        write_bytes(profile_file(), hand_made);
        const UserProfile loaded = load_profile();
        EXPECT_EQ(loaded, p) << hand_made;
        ASSERT_TRUE(save_profile(loaded));
        EXPECT_EQ(read_bytes(profile_file()), standard);
    }
}

TEST_F(ProfileStoreTest, SaveKeepsTheFilesPermissions) {
    ASSERT_TRUE(save_profile(UserProfile{}));
    // Mode 0640, set between the two saves: a replacement file created with default permissions,
    // often 0644, would be noticed.
    fs::permissions(profile_file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(save_profile(tricky_profile()));
    EXPECT_EQ(fs::status(profile_file()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ProfileStoreTest, LinkedProfileIsSavedIntoItsTarget) {
    const fs::path real = scratch.path() / "dotfiles" / "profile.json";
    write_bytes(real, DEFAULT_FILE);
    fs::create_directories(data_folder());
    fs::create_symlink(real, profile_file());
    ASSERT_TRUE(save_profile(tricky_profile()));
    EXPECT_TRUE(fs::is_symlink(profile_file()));
    EXPECT_EQ(read_bytes(real), serialize_profile(tricky_profile()));
    // The target's own folder must not keep a temporary file either.
    EXPECT_EQ(entry_names(real.parent_path()), std::set<std::string>{"profile.json"});
}

// A file-size limit makes the kernel refuse the write part-way, as a full disk
// would; it binds root too. The limit and the signal it raises are this test's
// only, and both are put back.
class FileSizeLimit {
public:
    // By default SIGXFSZ ends the process. Ignoring it first makes the oversized write fail with
    // EFBIG, error 27, which the save can report.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &old_action_);
        rlimit limit = old_limit_;
        // Only the soft limit is lowered; a process without privileges could not raise a lowered
        // hard limit again.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Lifts the limit before restoring the signal action, so no write can meet the low limit while
    // the signal is deadly again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        ::sigaction(SIGXFSZ, &old_action_, nullptr);
    }

private:
    rlimit old_limit_{};
    struct sigaction old_action_ {};
};

// Every failed save leaves the previous file (or its absence) exactly as it was,
// reports the system's error, and leaves no half-written file in the folder.
class FailedSave : public DataFolderTest {
protected:
    const std::string previous = serialize_profile(tricky_profile());

    void expect_refused(const std::string& text, const UserProfile& attempted,
                        std::optional<rlim_t> file_size_limit = std::nullopt) {
        (void)data_dir();
        // Listing a missing folder throws, so the folder must exist by now even if the test has
        // written nothing.
        const std::set<std::string> before = entry_names(data_folder());
        // The lambda confines the limit to the save: it is lifted on return, before the checks and
        // the test's own output.
        const IoResult saved = [&] {
            std::optional<FileSizeLimit> limit;
            if (file_size_limit) limit.emplace(*file_size_limit);
            return save_profile(attempted);
        }();
        // Leaves just this helper on failure; the calling test still runs its remaining checks.
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().text(), text);
        EXPECT_EQ(entry_names(data_folder()), before);
    }
};

// Replacing a file by rename needs write permission on the folder alone, so a refusal depends on
// the file's own mode being respected.
TEST_F(FailedSave, ReadOnlyFileIsRefusedWithAccessDenied) {
    write_bytes(profile_file(), previous);
    fs::permissions(profile_file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    expect_refused("Permission denied (os error 13)", UserProfile{});
    EXPECT_EQ(read_bytes(profile_file()), previous);
    EXPECT_EQ(load_profile(), tricky_profile());
}

TEST_F(FailedSave, FolderInPlaceOfTheFile) {
    fs::create_directories(profile_file());
    expect_refused("Is a directory (os error 21)", UserProfile{});
    EXPECT_TRUE(fs::is_directory(profile_file()));
}

// Does not use expect_refused, which lists the data folder; here that path is a plain file.
TEST_F(FailedSave, FileInPlaceOfTheDataFolder) {
    write_bytes(data_folder(), "in the way");
    const auto saved = save_profile(UserProfile{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "Not a directory (os error 20)");
    EXPECT_EQ(read_bytes(data_folder()), "in the way");
}

TEST_F(FailedSave, WriteCutShortLeavesPreviousFile) {
    write_bytes(profile_file(), previous);
    UserProfile big = tricky_profile();
    // 1 << 20 is 1,048,576 letters, far beyond the 4096-byte limit, so the write is sure to be cut
    // short.
    big.extra_info.assign(1 << 20, 'x');
    expect_refused("File too large (os error 27)", big, 4096);
    EXPECT_EQ(read_bytes(profile_file()), previous);
    EXPECT_EQ(load_profile(), tricky_profile());
}

TEST_F(FailedSave, WriteCutShortWithNoPreviousFile) {
    UserProfile big;
    big.writing_style.assign(1 << 20, 'x');
    expect_refused("File too large (os error 27)", big, 4096);
    EXPECT_FALSE(fs::exists(profile_file()));
}

}  // namespace
}  // namespace penwright
