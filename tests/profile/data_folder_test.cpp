/*
 * Checks where the data folder lies, when it is created, and how the marker for a completed first
 * run is read and written. The choice of folder is tested with environment variables set for each
 * case, the rest on a fixture that supplies the folder and marker paths. Paths are compared with
 * the disk as well, since asking for a path also creates the folder.
 */
#include "profile/data_folder.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "scratch_folder.hpp"

namespace penwright {
namespace {

namespace fs = std::filesystem;
using testing::DataFolderTest;
using testing::read_bytes;
using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::write_bytes;

struct BaseCase {
    // Also becomes the end of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // nullopt: unset; "<scratch>" stands for the scratch folder.
    std::optional<std::string> xdg;
    const char* expected_under_scratch;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in place of the raw bytes
// of the struct.
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.name; }

class DataFolderBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(DataFolderBase, ChoosesAndCreatesTheFolder) {
    const auto& c = GetParam();
    ScratchFolder scratch;
    const std::string root = scratch.path().string();
    std::optional<std::string> xdg = c.xdg;
    // The 9 is the length of "<scratch>": "<scratch>/config" becomes the root followed by
    // "/config". An empty or relative value is passed on as it stands.
    if (xdg && xdg->starts_with("<scratch>")) xdg = root + xdg->substr(9);
    // Both settings need a name: an unnamed object would be destroyed before data_dir() reads the
    // variables.
    ScopedEnv set_xdg{"XDG_CONFIG_HOME", xdg};
    ScopedEnv set_home{"HOME", root + "/home"};

    const auto dir = data_dir();
    ASSERT_TRUE(dir);
    const fs::path expected = scratch.path() / c.expected_under_scratch;
    EXPECT_EQ(*dir, expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_TRUE(fs::is_empty(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFolderBase,
                         ::testing::Values(BaseCase{"xdg_config_home", "<scratch>/config", "config/Penwright"},
                                           BaseCase{"xdg_with_missing_parents", "<scratch>/a/b/c", "a/b/c/Penwright"},
                                           BaseCase{"xdg_unset_uses_home", std::nullopt, "home/.config/Penwright"},
                                           BaseCase{"xdg_empty_uses_home", "", "home/.config/Penwright"},
                                           BaseCase{"xdg_relative_uses_home", "relative/config",
                                                    "home/.config/Penwright"}),
                         [](const auto& row) { return std::string{row.param.name}; });

TEST_F(DataFolderTest, FolderIsCreatedOnEveryCallAndPathsLieInside) {
    EXPECT_EQ(profile_path(), data_folder() / "penwright_profile.json");
    // Removed between the two calls, so the second one has to create the folder again and cannot
    // rely on the first.
    fs::remove_all(data_folder());
    EXPECT_EQ(first_run_marker_path(), data_folder() / ".first_run_complete");
    EXPECT_TRUE(fs::is_directory(data_folder()));
    // Asking creates nothing but the folder.
    EXPECT_TRUE(fs::is_empty(data_folder()));
}

TEST_F(DataFolderTest, ExistingFolderAndItsContentAreKept) {
    write_bytes(data_folder() / "keep.txt", "x");
    EXPECT_EQ(data_dir(), data_folder());
    EXPECT_EQ(read_bytes(data_folder() / "keep.txt"), "x");
}

struct MarkerCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*make)(const fs::path& marker);
    bool present;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FirstRunMarker : public DataFolderTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(FirstRunMarker, PresentWhenAnythingIsThere) {
    fs::create_directories(data_folder());
    GetParam().make(marker_file());
    EXPECT_EQ(first_run_complete(), GetParam().present);
}

// What counts is that an entry of the marker's name exists, not its kind or content. The dangling
// link shows that the link itself is looked at: following it would find nothing and read as
// absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRunMarker,
    ::testing::Values(
        MarkerCase{"absent", [](const fs::path&) {}, false},
        MarkerCase{"empty_file", [](const fs::path& m) { write_bytes(m, ""); }, true},
        MarkerCase{"file_with_content", [](const fs::path& m) { write_bytes(m, "done\n"); }, true},
        MarkerCase{"folder", [](const fs::path& m) { fs::create_directory(m); }, true},
        MarkerCase{"dangling_link", [](const fs::path& m) { fs::create_symlink(m.parent_path() / "gone", m); }, true},
        MarkerCase{"other_name", [](const fs::path& m) { write_bytes(m.parent_path() / "first_run_complete", ""); },
                   false}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST_F(DataFolderTest, MarkingCreatesAnEmptyMarker) {
    ASSERT_FALSE(first_run_complete());
    ASSERT_TRUE(mark_first_run_complete());
    EXPECT_TRUE(fs::is_regular_file(marker_file()));
    EXPECT_EQ(fs::file_size(marker_file()), 0u);
    EXPECT_TRUE(first_run_complete());
    // Marking again is harmless.
    EXPECT_TRUE(mark_first_run_complete());
    EXPECT_TRUE(first_run_complete());
}

// Marking over an existing file empties it, so the marker ends up the same whatever was there.
TEST_F(DataFolderTest, MarkingTruncatesAMarkerWithContent) {
    write_bytes(marker_file(), "old content");
    ASSERT_TRUE(mark_first_run_complete());
    EXPECT_EQ(fs::file_size(marker_file()), 0u);
}

// A file named like the data folder stands in its place: the folder cannot be
// made, the marker reads as absent, and creating it reports the system's error.
TEST_F(DataFolderTest, FileInPlaceOfTheFolder) {
    write_bytes(data_folder(), "not a folder");
    // The path is still returned although no folder can be made there; the failure shows only when
    // something is written inside.
    EXPECT_EQ(data_dir(), data_folder());
    EXPECT_FALSE(first_run_complete());
    const auto marked = mark_first_run_complete();
    ASSERT_FALSE(marked);
    // Error 20 is ENOTDIR on Linux: the marker's path leads through a regular file.
    EXPECT_EQ(marked.error().text(), "Not a directory (os error 20)");
    // The file in the way is left as it was, neither replaced nor emptied.
    EXPECT_EQ(read_bytes(data_folder()), "not a folder");
}

}  // namespace
}  // namespace penwright
