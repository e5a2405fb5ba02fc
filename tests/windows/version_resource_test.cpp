// The program's file properties, as Explorer reads them from its version resource.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/build_info.hpp"
#include "common/utf16.hpp"

namespace penwright {
namespace {

// Looks up one named string in the version data that GetFileVersionInfoW put into info.
// VerQueryValueW sets value to point into that buffer, so the text is copied out before returning.
std::wstring string_value(std::vector<char>& info, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // The block name is a language and a code page in hex; strings stored under another block are
    // not found and give "(none)".
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // A zero length is turned away here because length - 1 below would wrap around.
    if (!::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) {
        return L"(none)";
    }
    // The length counts the terminating NUL: "Penwright" is reported as 10, and 9 characters are
    // kept.
    return std::wstring(value, length - 1);
}

TEST(VersionResource, NamesTheProgramItsVersionAndPublisher) {
    const std::wstring exe = *utf8_to_utf16(PENWRIGHT_EXE);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << PENWRIGHT_EXE;
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

    const std::wstring version = *utf8_to_utf16(build_info::VERSION);
    EXPECT_EQ(string_value(info, L"ProductVersion"), version);
    EXPECT_EQ(string_value(info, L"FileVersion"), version);
    EXPECT_EQ(string_value(info, L"ProductName"), L"Penwright");
    EXPECT_EQ(string_value(info, L"CompanyName"), *utf8_to_utf16(build_info::PUBLISHER));
    EXPECT_EQ(string_value(info, L"OriginalFilename"), L"penwright.exe");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block holds the binary version numbers, which are stored apart from the strings
    // above and could disagree with them.
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each 32-bit field packs two numbers: 1.2.3 has 1 and 2 in the high and low words of MS and 3
    // in the high word of LS. The fourth number is not compared.
    const std::string numeric = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(numeric, build_info::VERSION);
}

}  // namespace
}  // namespace penwright
