#include "app/desktop/desktop.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>

#include "common/utf16.hpp"

namespace penwright {

namespace {

// The shell may hand the address to a COM-based handler, which wants COM on the
// calling thread; the GUI thread has not set it up.
class ComScope {
public:
    ComScope()
        : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComScope() {
        if (initialised_) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialised_;
};

// Opens a link with its registered handler without waiting for it.
IoResult shell_open(const wchar_t* link) {
    const ComScope com;
    const auto result =
        reinterpret_cast<std::intptr_t>(::ShellExecuteW(nullptr, L"open", link, nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    // Values up to 32 are the shell's own codes; the thread's last error says more.
    const DWORD error = ::GetLastError();
    return std::unexpected(io_error_from_code(static_cast<int>(error != 0 ? error : static_cast<DWORD>(result))));
}

}  // namespace

IoResult open_url(const std::string& url) {
    const auto wide = utf8_to_utf16(url);
    if (!wide) return std::unexpected(io_error_from_code(ERROR_NO_UNICODE_TRANSLATION));
    return shell_open(wide->c_str());
}

}  // namespace penwright
