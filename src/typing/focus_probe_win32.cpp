/*
 * Reads the foreground window and the modifier keys through direct Win32 calls. read() pairs the
 * window handle with the id of its process, exists() compares such a pair with what the system
 * reports now, and is_own() goes by the handle alone.
 */
#include "typing/focus_probe.hpp"

#include <windows.h>

#include <array>

namespace penwright {
namespace {

// AltGr arrives as Right Alt with Left Control, so it is covered by these.
constexpr std::array<int, 5> MODIFIER_KEYS{VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN};

std::uint64_t handle_value(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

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
        // The high bit means the key is down now; the low bit, which can tell of an earlier press,
        // is masked off.
        for (const int key : MODIFIER_KEYS)
            if (::GetAsyncKeyState(key) & 0x8000) state.modifier_held = true;
        return state;
    }

    bool exists(const WindowIdentity& window) override {
        const auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.window));
        if (!::IsWindow(hwnd)) return false;
        DWORD process = 0;
        ::GetWindowThreadProcessId(hwnd, &process);
        // IsWindow also accepts a handle that has since gone to another program's window; the
        // process id tells the two apart.
        return process == window.process;
    }

    bool is_own(const WindowIdentity& window) override {
        if (own_ == nullptr) return false;
        // The program's handle may be a child window, while the focused one is top-level, so the
        // root counts too.
        const HWND top = ::GetAncestor(own_, GA_ROOT);
        return window.window == handle_value(own_) || (top != nullptr && window.window == handle_value(top));
    }

private:
    HWND own_;
};

}  // namespace

std::expected<std::unique_ptr<FocusProbe>, std::string> open_focus_probe(std::uint64_t own_window) {
    return std::make_unique<Win32FocusProbe>(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(own_window)));
}

}  // namespace penwright
