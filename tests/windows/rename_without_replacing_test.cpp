// Setting a file aside on Windows: the rename takes a free name, and is refused
// with the system's error, nothing changed, when the name is taken.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/io_error.hpp"
#include "profile/file_access.hpp"

namespace penwright {
namespace {

namespace fs = std::filesystem;

// Written and read with the system's calls, not the library's, so a path the
// program gets wrong cannot be read back wrong the same way.
void write_with_system(const fs::path& path, const std::string& bytes) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    ::CloseHandle(h);
}

std::optional<std::string> read_with_system(const fs::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    ::CloseHandle(h);
    return text;
}

std::set<std::wstring> names_in(const fs::path& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileW((folder / L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    return names;
}

// A fresh folder with a name far from ASCII, as a user's data folder may have.
class RenameWithoutReplacing : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
        folder_ = fs::path{temp} / (L"penwright-Zo\u00eb-\u4e2d\u6587-" + std::to_wstring(::GetCurrentProcessId()) +
                                    L"-" + std::to_wstring(::GetTickCount64()));
        ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
        write_with_system(from(), "{\"text_format\": \"as_wri");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path from() const { return folder_ / L"settings.json"; }
    fs::path to() const { return folder_ / L"settings.unreadable \u00e9.json"; }

    fs::path folder_;
};

TEST_F(RenameWithoutReplacing, AFreeNameIsTaken) {
    ASSERT_TRUE(rename_without_replacing(from(), to()));
    EXPECT_EQ(read_with_system(to()), "{\"text_format\": \"as_wri");
    EXPECT_EQ(names_in(folder_), (std::set<std::wstring>{to().filename().wstring()}));
}

// Whatever holds the name (a file set aside before, or a folder), both stay as
// they were and the caller learns why from the system.
TEST_F(RenameWithoutReplacing, ATakenNameIsRefusedAndBothStay) {
    write_with_system(to(), "set aside before");
    const IoResult refused = rename_without_replacing(from(), to());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(refused.error().text(), io_error_from_code(ERROR_ALREADY_EXISTS).text());
    EXPECT_FALSE(refused.error().description.empty());
    EXPECT_EQ(read_with_system(from()), "{\"text_format\": \"as_wri");
    EXPECT_EQ(read_with_system(to()), "set aside before");

    ASSERT_TRUE(::DeleteFileW(to().c_str()));
    ASSERT_TRUE(::CreateDirectoryW(to().c_str(), nullptr));
    write_with_system(to() / L"inside", "kept");
    ASSERT_FALSE(rename_without_replacing(from(), to()));
    EXPECT_EQ(read_with_system(from()), "{\"text_format\": \"as_wri");
    EXPECT_EQ(read_with_system(to() / L"inside"), "kept");
    EXPECT_EQ(names_in(folder_), (std::set<std::wstring>{from().filename().wstring(), to().filename().wstring()}));
}

}  // namespace
}  // namespace penwright
