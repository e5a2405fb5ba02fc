// Opening a web address through the Windows shell.
// Under Wine the shell hands http and https addresses to the programs in Wine's
// browser list; the test puts a recorder there (record-url) and reads what it got.
// On Windows itself these cases are skipped: they would open a real browser.

#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/desktop/desktop.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;

bool running_under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A Linux path as Wine's Z: drive shows it.
std::string on_drive_z(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return "Z:" + path;
}

std::string read_all(const std::string& path) {
    std::ifstream in{path, std::ios::binary};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ShellOpen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!running_under_wine()) GTEST_SKIP() << "would open the real browser";
        ::DeleteFileA(on_drive_z(log_path_).c_str());
        const std::wstring browsers{recorder_.begin(), recorder_.end()};
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", L"Browsers", REG_SZ,
                                    browsers.c_str(), static_cast<DWORD>((browsers.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void TearDown() override { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", L"Browsers"); }

    // What the recorder got, once it has written a whole line.
    std::string opened(std::chrono::milliseconds limit = 15s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const std::string text = read_all(on_drive_z(log_path_));
            if (text.ends_with("\n")) return text;
            std::this_thread::sleep_for(50ms);
        }
        return read_all(on_drive_z(log_path_));
    }

    std::string recorder_ = URL_RECORDER;
    std::string log_path_ = URL_LOG;
};

TEST_F(ShellOpen, WebAddressReachesTheBrowserUnchanged) {
    const std::string url = "https://penwright.invalid/icon?size=512&kind=png#credit";
    const IoResult result = open_url(url);
    EXPECT_TRUE(result) << result.error().text();
    EXPECT_EQ(opened(), url + "\n");
}

TEST_F(ShellOpen, AddressWithoutAHandlerFailsWithTheSystemsWords) {
    // Wine has no handler for the settings scheme (Windows opens its page).
    const IoResult result = open_url("ms-settings:easeofaccess-keyboard");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text().find(" (os error "), std::string::npos) << result.error().text();
}

}  // namespace
}  // namespace penwright
