#include "app/system_hooks.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/io_error.hpp"
#include "common/log.hpp"
#include "common/utf16.hpp"

namespace penwright {

namespace {

constexpr const wchar_t* KEYBOARD_SETTINGS_LINK = L"ms-settings:easeofaccess-keyboard";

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

// Opens a link with its registered handler without waiting for it. Returns the
// error of a failed start.
std::optional<IoError> shell_open(const wchar_t* link) {
    const ComScope com;
    const auto result = reinterpret_cast<std::intptr_t>(
        ::ShellExecuteW(nullptr, L"open", link, nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return std::nullopt;
    // Values up to 32 are the shell's own codes; the thread's last error says more.
    const DWORD error = ::GetLastError();
    return io_error_from_code(static_cast<int>(error != 0 ? error : static_cast<DWORD>(result)));
}

}  // namespace

bool check_keyboard_permission() { return true; }

bool wayland_session() { return false; }

void open_permission_settings() {
    if (const auto error = shell_open(KEYBOARD_SETTINGS_LINK))
        log().error("Failed to open System Settings: {}", error->text());
}

void open_url(const std::string& url) {
    const auto wide = utf8_to_utf16(url);
    if (!wide) {
        log().error("Failed to open {}: {}", url, io_error_from_code(ERROR_NO_UNICODE_TRANSLATION).text());
        return;
    }
    if (const auto error = shell_open(wide->c_str())) log().error("Failed to open {}: {}", url, error->text());
}

void return_freed_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace penwright
