// The data folder, the profile file and the marker on Windows: the roaming
// known folder, wide-character paths, and the system's own error texts.

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/io_error.hpp"
#include "profile/data_folder.hpp"
#include "profile/profile_store.hpp"

namespace penwright {
namespace {

namespace fs = std::filesystem;

// Yields an empty string when the system has no roaming folder to give; SetUp and TearDown test
// for that. The text is copied into `path` before the system's buffer is freed, and freeing a null
// pointer is harmless.
std::wstring known_roaming_folder() {
    PWSTR raw = nullptr;
    std::wstring path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw))) path = raw;
    ::CoTaskMemFree(raw);
    return path;
}

std::wstring environment(const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, MAX_PATH * 2);
    // On success `n` leaves out the terminating null. When the buffer is too small, the call
    // returns the size it needs instead, which is at least 520 here, so an unset and an overlong
    // variable both come back empty.
    return n > 0 && n < MAX_PATH * 2 ? std::wstring{buffer, n} : std::wstring{};
}

// Read with the system's calls, not the library's, so a path the program gets
// wrong cannot be read back wrong the same way.
std::optional<std::string> read_with_system(const fs::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // No value means the file could not be opened, while an empty file gives an empty string.
    // Tests rely on that difference when they compare the result with "".
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    ::CloseHandle(h);
    return text;
}

void write_with_system(const fs::path& path, const std::string& bytes) {
    // CREATE_ALWAYS cuts an existing file to nothing first, but it does not create missing
    // folders, so the parent must exist. ASSERT_NE returns without a value, which is why this
    // helper has to be void.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    ::CloseHandle(h);
}

// Lists the direct children, hidden ones included. The set makes comparisons independent of the
// order the system lists them in. A missing folder gives the same empty set as an empty one, so
// check is_folder too where that matters.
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

bool is_folder(const fs::path& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the first
    // test a missing path would count as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system's description of an error code, as FormatMessage gives it, in UTF-8.
std::string system_message(DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, hence the cast of a pointer to this pointer below. The text must then go back through
    // LocalFree.
    wchar_t* buffer = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring wide{buffer, n};
    ::LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.pop_back();
    // The first conversion just measures and the second fills the string. The length is passed
    // explicitly, so no terminating null is counted or written.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// Each field differs from what a default profile saves (empty strings, Male, 60), so a load that
// fell back to defaults could not pass for a round trip.
UserProfile sample_profile() {
    UserProfile p;
    p.first_name = "Zo\xc3\xab";               // Zoë
    p.last_name = "\xd0\x96\xd1\x83\xd0\xba";  // Жук
    p.dob = "1.2.1990";
    p.gender = Gender::Nonbinary;
    // Holds what JSON has to escape (CR, LF, quotes, tab, backslash), plus a three-byte character
    // and one beyond U+FFFF, which takes four bytes in UTF-8.
    p.writing_style = "Line one,\r\nline \"two\"\t\\ \xe2\x82\xac \xf0\x9f\x98\x80";
    p.extra_info = "\xe4\xb8\xad\xe6\x96\x87 and more";  // 中文
    p.typing_speed_wpm = 123;
    return p;
}

TEST(RoamingDataFolder, IsPenwrightInTheUsersRoamingFolder) {
    const std::wstring appdata = environment(L"APPDATA");
    ASSERT_FALSE(appdata.empty());
    const auto dir = data_dir();
    ASSERT_TRUE(dir);
    // The expected path comes from the APPDATA variable rather than the known-folder call. This
    // test has no fixture, so it works on the user's real roaming folder.
    EXPECT_EQ(*dir, fs::path{appdata} / L"Penwright");
    EXPECT_TRUE(is_folder(*dir));
    // Comparing the optional itself makes an absent path a plain test failure instead of a
    // dereference of nothing.
    EXPECT_EQ(profile_path(), *dir / L"penwright_profile.json");
    EXPECT_EQ(first_run_marker_path(), *dir / L".first_run_complete");
}

bool running_under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Where the system keeps the user's choice of roaming folder. Wine has no
// SHSetKnownFolderPath and reads this value instead.
constexpr const wchar_t* SHELL_FOLDERS_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The type is kept with the raw bytes so that the value can be written back in the same form, be
// it REG_SZ or REG_EXPAND_SZ.
struct RegistryValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

std::optional<RegistryValue> read_roaming_setting() {
    RegistryValue value;
    DWORD size = 0;
    // A null buffer asks for the size alone. RRF_NOEXPAND keeps references such as %USERPROFILE%
    // as written; expanded, they would be put back as a fixed path.
    if (::RegGetValueW(HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, L"AppData", RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                       nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.data.resize(size);
    if (::RegGetValueW(HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, L"AppData", RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                       value.data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The first call may report more bytes than the value takes; the second sets `size` to what it
    // really copied.
    value.data.resize(size);
    return value;
}

bool write_roaming_setting(const RegistryValue& value) {
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, L"AppData", value.type, value.data.data(),
                             static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

bool redirect_roaming_folder(const fs::path& to) {
    if (!running_under_wine()) {
        return SUCCEEDED(::SHSetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, to.c_str()));
    }
    const std::wstring& path = to.native();
    RegistryValue value{REG_EXPAND_SZ, {}};
    const auto* bytes = reinterpret_cast<const BYTE*>(path.c_str());
    // Registry strings are sized in bytes and stored with their terminating null: a path of 4
    // characters takes (4 + 1) * 2 = 10 bytes.
    value.data.assign(bytes, bytes + (path.size() + 1) * sizeof(wchar_t));
    return write_roaming_setting(value);
}

// Points the user's roaming folder at a fresh folder whose name is far from ASCII,
// and puts the real one back afterwards.
class NonAsciiRoaming : public ::testing::Test {
protected:
    void SetUp() override {
        // Both originals must be read before the redirect below, or TearDown would put the scratch
        // folder back as the user's own.
        original_ = known_roaming_folder();
        ASSERT_FALSE(original_.empty());
        original_setting_ = read_roaming_setting();
        wchar_t temp[MAX_PATH];
        ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
        // Mixes Latin, Cyrillic, Chinese and an emoji that needs two UTF-16 units. The process id
        // and tick count keep runs apart.
        scratch_ =
            fs::path{temp} / (L"penwright-Zo\u00eb-\u0416\u0443\u043a-\u4e2d\u6587-\U0001F600-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()));
        roaming_ = scratch_ / L"Roaming \u00c5";
        // create_directories returns true when it made the folder, so this also proves that it did
        // not exist before.
        ASSERT_TRUE(fs::create_directories(roaming_));
        ASSERT_TRUE(redirect_roaming_folder(roaming_));
        // A successful redirect does not prove that lookups follow it. Stopping here keeps the
        // test bodies from writing to the user's real folder.
        ASSERT_EQ(fs::path{known_roaming_folder()}, roaming_) << "the system did not take the new folder";
    }
    // GoogleTest runs this even after a failed SetUp, so the originals may not have been read yet;
    // hence the checks before restoring.
    void TearDown() override {
        if (running_under_wine()) {
            if (original_setting_) write_roaming_setting(*original_setting_);
        } else if (!original_.empty()) {
            ::SHSetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, original_.c_str());
        }
        // EXPECT rather than ASSERT, so that the scratch folder is still removed when this fails.
        EXPECT_EQ(known_roaming_folder(), original_) << "the roaming folder was not put back";
        std::error_code ignored;
        // One test leaves its profile read-only, which can block deletion, so attributes are reset
        // before the tree is removed.
        for (const auto& entry : fs::recursive_directory_iterator{scratch_, ignored}) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(scratch_, ignored);
    }

    // These paths are spelled out here rather than taken from the library, so the tests compare
    // its answers with something independent.
    fs::path folder() const { return roaming_ / L"Penwright"; }
    fs::path profile_file() const { return folder() / L"penwright_profile.json"; }
    fs::path marker() const { return folder() / L".first_run_complete"; }

    std::wstring original_;
    std::optional<RegistryValue> original_setting_;
    fs::path scratch_;
    fs::path roaming_;
};

TEST_F(NonAsciiRoaming, FolderIsCreatedThereEmpty) {
    const auto dir = data_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, folder());
    // Needed beside the next check, which a missing folder would pass as well.
    EXPECT_TRUE(is_folder(folder()));
    EXPECT_TRUE(names_in(folder()).empty());
}

// The system reports no roaming folder when the one it has on record is gone:
// nothing persists, and nothing fails.
TEST_F(NonAsciiRoaming, MissingRoamingFolderMeansNoDataFolderAndNoErrors) {
    fs::remove_all(roaming_);
    EXPECT_FALSE(data_dir());
    EXPECT_FALSE(profile_path());
    EXPECT_EQ(load_profile(), UserProfile{});
    EXPECT_TRUE(save_profile(sample_profile()));
    EXPECT_TRUE(mark_first_run_complete());
    EXPECT_FALSE(first_run_complete());
    // Looks one level up, because the roaming folder itself is gone: had a call recreated it, its
    // name would show here.
    EXPECT_TRUE(names_in(scratch_).empty()) << "something was written";
}

TEST_F(NonAsciiRoaming, ProfileRoundTripsThroughTheFile) {
    const UserProfile saved = sample_profile();
    ASSERT_TRUE(save_profile(saved));
    EXPECT_EQ(load_profile(), saved);

    // The round trip would also pass with any format that save and load merely agree on, so the
    // bytes are checked as well.
    const auto bytes = read_with_system(profile_file());
    ASSERT_TRUE(bytes);
    // UTF-8 without a byte-order mark, line feeds only.
    EXPECT_TRUE(bytes->starts_with("{\n  \"first_name\": \"Zo\xc3\xab\",\n")) << *bytes;
    // The sample holds a CR LF in its writing style, so this also shows that it was not written
    // raw inside the string.
    EXPECT_EQ(bytes->find("\r\n"), std::string::npos);
    EXPECT_TRUE(bytes->ends_with("\"typing_speed_wpm\": 123\n}")) << *bytes;
}

TEST_F(NonAsciiRoaming, SaveReplacesAnOlderLongerFileAndLeavesNothingElse) {
    // Called for its side effect: it creates the folder that the direct write below needs.
    ASSERT_TRUE(data_dir());
    // Far longer than the new JSON, so overwriting in place without truncating would leave a tail
    // of x's.
    write_with_system(profile_file(), std::string(10'000, 'x'));
    ASSERT_TRUE(save_profile(UserProfile{}));
    EXPECT_EQ(read_with_system(profile_file()),
              "{\n  \"first_name\": \"\",\n  \"last_name\": \"\",\n  \"dob\": \"\",\n  \"gender\": \"Male\",\n"
              "  \"writing_style\": \"\",\n  \"extra_info\": \"\",\n  \"typing_speed_wpm\": 60\n}");
    EXPECT_EQ(names_in(folder()), (std::set<std::wstring>{L"penwright_profile.json"}));
}

// Hidden files of saves killed before their move go at the next save; one that a
// running save holds open (as it holds its own) stays, and so does a look-alike.
TEST_F(NonAsciiRoaming, NextSaveRemovesLeftoversOfKilledSaves) {
    ASSERT_TRUE(data_dir());
    const std::wstring prefix = L".penwright_profile.json.tmp-";
    write_with_system(folder() / (prefix + L"0123456789ab"), "{\"first_name\": \"half");
    // Thirteen characters after the prefix instead of twelve, which is what makes it a look-alike.
    write_with_system(folder() / (prefix + L"0123456789abc"), "not ours");
    const fs::path busy = folder() / (prefix + L"ffffffffffff");
    // The handle shares reading, writing and deleting, so it would not by itself make the system
    // refuse a delete; the save has to find out that the file is in use.
    HANDLE held = ::CreateFileW(busy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    ASSERT_TRUE(save_profile(UserProfile{}));
    EXPECT_EQ(names_in(folder()),
              (std::set<std::wstring>{L"penwright_profile.json", prefix + L"0123456789abc", prefix + L"ffffffffffff"}));
    ::CloseHandle(held);
    // With the handle closed the same file is an ordinary leftover, and this save takes it away.
    ASSERT_TRUE(save_profile(sample_profile()));
    EXPECT_EQ(names_in(folder()), (std::set<std::wstring>{L"penwright_profile.json", prefix + L"0123456789abc"}));
    EXPECT_EQ(load_profile(), sample_profile());
}

TEST_F(NonAsciiRoaming, MarkerIsAnEmptyFileAndAFolderCountsToo) {
    EXPECT_FALSE(first_run_complete());
    ASSERT_TRUE(mark_first_run_complete());
    EXPECT_TRUE(first_run_complete());
    // A missing file would give no value, which is not equal to "", so this proves that the marker
    // exists and has no content.
    EXPECT_EQ(read_with_system(marker()), "");

    ::DeleteFileW(marker().c_str());
    // The answer follows the disk and is not remembered from the earlier call.
    EXPECT_FALSE(first_run_complete());
    ASSERT_TRUE(::CreateDirectoryW(marker().c_str(), nullptr));
    EXPECT_TRUE(first_run_complete());
}

TEST_F(NonAsciiRoaming, ReadOnlyProfileIsRefusedWithTheSystemsAccessDeniedText) {
    const UserProfile before = sample_profile();
    ASSERT_TRUE(save_profile(before));
    ASSERT_TRUE(::SetFileAttributesW(profile_file().c_str(), FILE_ATTRIBUTE_READONLY));

    const IoResult result = save_profile(UserProfile{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ERROR_ACCESS_DENIED);
    // The description is the system's own, e.g. "Access is denied. (os error 5)".
    EXPECT_EQ(result.error().text(), system_message(ERROR_ACCESS_DENIED) + " (os error 5)");
    EXPECT_EQ(load_profile(), before);
    // The failed save must clear away its own temporary file too.
    EXPECT_EQ(names_in(folder()), (std::set<std::wstring>{L"penwright_profile.json"}));
}

TEST_F(NonAsciiRoaming, ProfileHeldOpenWithoutSharingFailsAndStaysIntact) {
    const UserProfile before = sample_profile();
    ASSERT_TRUE(save_profile(before));
    // Another program holding the file open, letting others only read it.
    HANDLE held =
        ::CreateFileW(profile_file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The result is kept and the handle closed before any check, since a failing ASSERT leaves the
    // test at once and the file would stay held during cleanup.
    const IoResult result = save_profile(UserProfile{});
    ::CloseHandle(held);

    ASSERT_FALSE(result);
    EXPECT_NE(result.error().code, 0);
    // The code is not pinned to one value, but the text must end with the same number: code 32
    // would need " (os error 32)".
    EXPECT_TRUE(result.error().text().ends_with(" (os error " + std::to_string(result.error().code) + ")"));
    EXPECT_EQ(load_profile(), before);
    EXPECT_EQ(names_in(folder()), (std::set<std::wstring>{L"penwright_profile.json"}));
}

TEST_F(NonAsciiRoaming, FileInPlaceOfTheFolderFailsEveryWriteAndLoadsDefaults) {
    // data_dir() must not run before this, as it would create a folder under that name. Unlike a
    // missing roaming folder, where saving reports success, this case has to report errors.
    write_with_system(folder(), "not a folder");
    EXPECT_FALSE(first_run_complete());
    EXPECT_EQ(load_profile(), UserProfile{});

    const IoResult saved = save_profile(sample_profile());
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().description.empty());
    const IoResult marked = mark_first_run_complete();
    ASSERT_FALSE(marked);
    EXPECT_NE(marked.error().code, 0);
    // The file in the way must come through the failed writes unchanged.
    EXPECT_EQ(read_with_system(folder()), "not a folder");
}

}  // namespace
}  // namespace penwright
