// The Windows fonts are found in the fonts folder by file name, in order of
// preference. Wine has none of them, so a folder made here stands in for it.
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/desktop/system_font_win32.hpp"

namespace penwright {
namespace {

namespace fs = std::filesystem;

class FontsFolder : public ::testing::Test {
protected:
    fs::path folder = fs::temp_directory_path() / "penwright-fonts-test";
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    void add(const char* name) { std::ofstream(folder / name) << "font"; }
};

TEST_F(FontsFolder, PreferredFontsInOrderWithTheirUiFaces) {
    for (const char* name : {"Nirmala.ttf", "msyh.ttc", "segoeui.ttf", "seguiemj.ttf", "arial.ttf"}) add(name);
    fs::create_directories(folder / "malgun.ttf");  // not a file
    const std::vector<FontFace> expected = {
        {folder / "segoeui.ttf", 0},
        {folder / "seguiemj.ttf", 0},
        {folder / "msyh.ttc", 1},  // Microsoft YaHei UI
        {folder / "Nirmala.ttf", 0},
    };
    EXPECT_EQ(windows_font_faces(folder), expected);
}

TEST_F(FontsFolder, NoFontsNoFaces) {
    EXPECT_TRUE(windows_font_faces(folder).empty());
    EXPECT_TRUE(windows_font_faces(folder / "missing").empty());
}

TEST(SystemFonts, ComeFromTheWindowsFontsFolder) {
    for (const FontFace& face : system_font_faces()) {
        EXPECT_EQ(face.path.parent_path().filename(), "Fonts") << face.path;
    }
}

}  // namespace
}  // namespace penwright
