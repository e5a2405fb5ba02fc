#include "typing/focus_probe.hpp"

#include <windows.h>

#include "common/utf16.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwright {
namespace {

// AltGr arrives as Right Alt with Left Control, so it is covered by these.
constexpr std::array<int, 5> MODIFIER_KEYS{VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN};

std::uint64_t handle_value(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

struct HandleCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The integrity level (a SECURITY_MANDATORY_*_RID) of the process, if it can be read.
std::optional<DWORD> integrity_level(HANDLE process) {
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return std::nullopt;
    const Handle token{raw_token};
    DWORD size = 0;
    ::GetTokenInformation(raw_token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<std::byte> buffer(size);
    if (!::GetTokenInformation(raw_token, TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    const PUCHAR count = ::GetSidSubAuthorityCount(label->Label.Sid);
    if (count == nullptr || *count == 0) return std::nullopt;
    return *::GetSidSubAuthority(label->Label.Sid, static_cast<DWORD>(*count - 1));
}

std::optional<DWORD> process_integrity_level(DWORD process_id) {
    const Handle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)};
    if (!process) return std::nullopt;
    return integrity_level(process.get());
}

class Win32FocusProbe final : public FocusProbe {
public:
    explicit Win32FocusProbe(HWND own) : own_(own) {}

    DesktopState read() override {
        DesktopState state;
        if (const HWND window = ::GetForegroundWindow(); window != nullptr) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            state.focused = WindowIdentity{handle_value(window), process};
        }
        for (const int key : MODIFIER_KEYS)
            if (::GetAsyncKeyState(key) & 0x8000) state.modifier_held = true;
        return state;
    }

    bool exists(const WindowIdentity& window) override {
        const auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.window));
        if (!::IsWindow(hwnd)) return false;
        DWORD process = 0;
        ::GetWindowThreadProcessId(hwnd, &process);
        return process == window.process;
    }

    bool is_own(const WindowIdentity& window) override {
        if (own_ == nullptr) return false;
        const HWND top = ::GetAncestor(own_, GA_ROOT);
        return window.window == handle_value(own_) || (top != nullptr && window.window == handle_value(top));
    }

    // Windows keeps keys from a program at a higher integrity level than the
    // sender's. A level that cannot be read does not stop typing: most likely the
    // window is gone, and the run notices that on its own.
    bool accepts_keys(const WindowIdentity& window) override {
        const auto own = integrity_level(::GetCurrentProcess());
        const auto target = process_integrity_level(static_cast<DWORD>(window.process));
        return !own || !target || *target <= *own;
    }

    // For another program's window GetWindowText reads the caption the system
    // keeps, without sending the window a message, so a hung program cannot
    // hold the run here. 512 units hold the 200 characters a run reports even
    // when each is a surrogate pair.
    std::string title(const WindowIdentity& window) override {
        const auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.window));
        std::array<wchar_t, 512> text{};
        const int length = ::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
        return utf16_to_utf8(std::wstring_view(text.data(), static_cast<std::size_t>(std::max(0, length))));
    }

    // The executable's file name ("mstsc.exe"); the limited right is enough for
    // any process of the session, an elevated one's included.
    std::vector<std::string> program_names(const WindowIdentity& window) override {
        const Handle process{
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(window.process))};
        if (!process) return {};
        std::wstring path(32768, L'\0');  // the longest path Windows has
        auto size = static_cast<DWORD>(path.size());
        if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
        const std::wstring_view full(path.data(), size);
        const std::wstring_view name = full.substr(full.find_last_of(L"\\/") + 1);
        if (name.empty()) return {};
        return {utf16_to_utf8(name)};
    }

private:
    HWND own_;
};

}  // namespace

std::expected<std::unique_ptr<FocusProbe>, std::string> open_focus_probe(std::uint64_t own_window) {
    return std::make_unique<Win32FocusProbe>(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(own_window)));
}

}  // namespace penwright
