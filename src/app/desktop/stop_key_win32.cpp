#include "app/desktop/stop_key.hpp"

#include <windows.h>

namespace penwright {
namespace {

constexpr const wchar_t* WINDOW_CLASS = L"PenwrightStopKey";
constexpr int HOTKEY_ID = 1;

// A system-wide hot key, registered to a message-only window of the GUI thread:
// the window runner's event loop dispatches its WM_HOTKEY, and the key press
// itself never reaches the window that has the focus.
class Win32StopKey final : public StopKey {
public:
    Win32StopKey() {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Win32StopKey::window_proc;
        wc.hInstance = instance;
        wc.lpszClassName = WINDOW_CLASS;
        ::RegisterClassW(&wc);  // fails harmlessly when already registered
        window_ = ::CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        if (window_ != nullptr) ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~Win32StopKey() override {
        release();
        if (window_ != nullptr) ::DestroyWindow(window_);
    }

    bool take() override {
        if (taken_) return true;
        if (window_ == nullptr) return false;
        // MOD_NOREPEAT: a held key stops once, not once per repeat.
        taken_ = ::RegisterHotKey(window_, HOTKEY_ID, MOD_NOREPEAT, VK_ESCAPE) != 0;
        pressed_ = false;
        return taken_;
    }

    void release() override {
        if (!taken_) return;
        ::UnregisterHotKey(window_, HOTKEY_ID);
        taken_ = false;
    }

    bool pressed() override {
        const bool was = pressed_;
        pressed_ = false;
        return was && taken_;
    }

    std::string hint() const override { return PRESS_ESC_HINT; }

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_HOTKEY && wp == HOTKEY_ID) {
            if (auto* self = reinterpret_cast<Win32StopKey*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
                self->pressed_ = true;
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }

    HWND window_ = nullptr;
    bool taken_ = false;
    bool pressed_ = false;
};

}  // namespace

std::unique_ptr<StopKey> open_stop_key(WayIn) { return std::make_unique<Win32StopKey>(); }

}  // namespace penwright
