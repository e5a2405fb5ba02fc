#include "profile/data_folder.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <system_error>

namespace penwright {

namespace fs = std::filesystem;

namespace {

struct CoTaskMemDeleter {
    void operator()(wchar_t* p) const { ::CoTaskMemFree(p); }
};

}  // namespace

std::optional<fs::path> data_dir() {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    // The buffer is released on failure too; CoTaskMemFree accepts null.
    const std::unique_ptr<wchar_t, CoTaskMemDeleter> owned{raw};
    if (FAILED(hr) || raw == nullptr) return std::nullopt;
    fs::path dir = fs::path{std::wstring{raw}} / L"Penwright";
    // A failure shows up in the file operation that follows, with its own error.
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    return dir;
}

}  // namespace penwright
