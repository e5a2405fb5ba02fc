// The hidden files of saves killed before their rename: recognised by name,
// removed at the next save unless a running save still holds them.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "profile_printing.hpp"

#include "profile/data_folder.hpp"
#include "profile/profile_store.hpp"
#include "profile/temp_file_name.hpp"
#include "scratch_folder.hpp"

namespace penwright {
namespace {

namespace fs = std::filesystem;
using testing::DataFolderTest;
using testing::entry_names;
using testing::write_bytes;

const fs::path PROFILE = "penwright_profile.json";
const std::string TEMP_PREFIX = ".penwright_profile.json.tmp-";

TEST(TempFileName, IsHiddenBesideTheTargetAndRecognisedExactly) {
    EXPECT_EQ(temp_file_name(PROFILE, 0x0123456789abcdefULL), TEMP_PREFIX + "fedcba987654");
    EXPECT_TRUE(is_temp_file_name("/some/folder" / PROFILE, temp_file_name(PROFILE, 42)));

    const struct {
        std::string name;
        bool temp;
    } cases[] = {
        {TEMP_PREFIX + "0123456789ab", true},
        {TEMP_PREFIX + "ffffffffffff", true},
        {TEMP_PREFIX + "0123456789a", false},    // a digit short
        {TEMP_PREFIX + "0123456789abc", false},  // a digit too many
        {TEMP_PREFIX + "0123456789AB", false},   // this program writes lower case
        {TEMP_PREFIX + "0123456789ag", false},
        {".other.json.tmp-0123456789ab", false},
        {"penwright_profile.json.tmp-0123456789ab", false},
        {"penwright_profile.json", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_temp_file_name(PROFILE, c.name), c.temp) << c.name;
}

class AbandonedTemps : public DataFolderTest {
protected:
    void SetUp() override { (void)data_dir(); }
    fs::path in_folder(const std::string& name) const { return data_folder() / name; }
    std::set<std::string> leftovers() const {
        std::set<std::string> found;
        for (const std::string& name : entry_names(data_folder())) {
            if (is_temp_file_name(PROFILE, name)) found.insert(name);
        }
        return found;
    }
};

TEST_F(AbandonedTemps, NextSaveRemovesThemAndNothingElse) {
    write_bytes(in_folder(TEMP_PREFIX + "0123456789ab"), "{\"first_name\": \"half");
    write_bytes(in_folder(TEMP_PREFIX + "ffffffffffff"), "");
    const std::set<std::string> kept = {
        TEMP_PREFIX + "0123456789abc", TEMP_PREFIX + "0123456789AB", ".other.json.tmp-0123456789ab", "notes.txt",
        TEMP_PREFIX + "aaaaaaaaaaaa",  // a folder
        TEMP_PREFIX + "bbbbbbbbbbbb",  // a link to a file elsewhere
    };
    for (const std::string& name : kept) {
        if (name.ends_with("aaaaaaaaaaaa")) {
            fs::create_directory(in_folder(name));
        } else if (name.ends_with("bbbbbbbbbbbb")) {
            write_bytes(scratch.path() / "elsewhere.txt", "keep me");
            fs::create_symlink(scratch.path() / "elsewhere.txt", in_folder(name));
        } else {
            write_bytes(in_folder(name), "not ours");
        }
    }

    ASSERT_TRUE(save_profile(UserProfile{}));
    std::set<std::string> expected = kept;
    expected.insert(PROFILE.string());
    EXPECT_EQ(entry_names(data_folder()), expected);
    EXPECT_TRUE(fs::exists(scratch.path() / "elsewhere.txt"));
}

// A save in another process holds its file locked until its rename; that file
// is not a leftover.
TEST_F(AbandonedTemps, FileOfARunningSaveStays) {
    const fs::path busy = in_folder(TEMP_PREFIX + "1234567890ab");
    write_bytes(busy, "being written");
    const int fd = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    ASSERT_TRUE(save_profile(UserProfile{}));
    EXPECT_TRUE(fs::exists(busy));

    ::close(fd);
    ASSERT_TRUE(save_profile(UserProfile{}));
    EXPECT_FALSE(fs::exists(busy));
}

// Real saves killed in the middle, as a crash or a kill would: the child saves in
// a loop and is killed as soon as its temporary file shows. One ordinary save
// afterwards leaves only the profile.
TEST_F(AbandonedTemps, KilledSavesLeaveNothingAfterTheNextSave) {
    UserProfile big;
    big.extra_info.assign(1 << 20, 'x');
    int killed_mid_save = 0;
    for (int kill = 0; kill < 20; ++kill) {
        const std::set<std::string> before = leftovers();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            while (true) (void)save_profile(big);
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (leftovers() == before && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!leftovers().empty()) ++killed_mid_save;
    }
    EXPECT_GT(killed_mid_save, 0) << "no kill caught a save in the middle";

    UserProfile small;
    small.first_name = "After";
    ASSERT_TRUE(save_profile(small));
    EXPECT_EQ(entry_names(data_folder()), std::set<std::string>{PROFILE.string()});
    EXPECT_EQ(load_profile(), small);
}

}  // namespace
}  // namespace penwright
