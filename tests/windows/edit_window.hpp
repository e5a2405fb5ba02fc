#pragma once

// A window of the test's own with a multi-line EDIT control that records every
// key message reaching it: the target of the Windows typing tests.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

namespace penwright::testing {

struct KeyMessage {
    UINT message;            // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP or WM_CHAR
    WPARAM value;            // virtual-key code, or UTF-16 unit for WM_CHAR
    LONG time;               // milliseconds, the system's time stamp of the input
    unsigned scan_code = 0;  // of the key, with 0xE000 for one sent with the E0 prefix (extended)
};

// Handles the window messages of this thread.
inline void pump_messages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Handles the window messages of this thread until `done` holds; false when
// `limit` passed first.
template <typename Done>
bool pump_messages_until(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pump_messages();
        if (done()) return true;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return false;
}

class EditWindow {
public:
    explicit EditWindow(const std::wstring& title = L"typing target") {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = L"PenwrightTypingTarget";
        ::RegisterClassW(&wc);
        frame_ = ::CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400,
                                   300, nullptr, nullptr, instance, nullptr);
        edit_ = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 0, 0, 380, 260,
                                  frame_, nullptr, instance, nullptr);
        ::SetWindowLongPtrW(edit_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        edit_proc_ = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditWindow::recording_proc)));
    }
    ~EditWindow() { ::DestroyWindow(frame_); }
    EditWindow(const EditWindow&) = delete;
    EditWindow& operator=(const EditWindow&) = delete;

    HWND frame() const { return frame_; }

    // Brings the window to the front with the control focused; false when the
    // system does not let it.
    bool take_focus() {
        ::ShowWindow(frame_, SW_SHOWNORMAL);
        ::SetForegroundWindow(frame_);
        ::SetFocus(edit_);
        return pump_until([&] { return ::GetForegroundWindow() == frame_ && ::GetFocus() == edit_; },
                          std::chrono::seconds(5));
    }

    template <typename Done>
    bool pump_until(Done done, std::chrono::milliseconds limit) {
        return pump_messages_until(done, limit);
    }

    void pump() { pump_messages(); }

    // Empties the control and forgets the messages it got.
    void clear() {
        ::SetWindowTextW(edit_, L"");
        messages_.clear();
    }

    std::wstring text() const {
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit_)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()))));
        return text;
    }

    // Every key message, in the order the control got them.
    const std::vector<KeyMessage>& messages() const { return messages_; }

    std::vector<KeyMessage> messages(UINT which) const {
        std::vector<KeyMessage> out;
        std::copy_if(messages_.begin(), messages_.end(), std::back_inserter(out),
                     [&](const KeyMessage& m) { return m.message == which; });
        return out;
    }

private:
    static LRESULT CALLBACK recording_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<EditWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_CHAR) {
            const auto scan = static_cast<unsigned>((lp >> 16) & 0xFF) | ((lp & (1 << 24)) ? 0xE000u : 0u);
            self->messages_.push_back({msg, wp, ::GetMessageTime(), scan});
        }
        return ::CallWindowProcW(self->edit_proc_, hwnd, msg, wp, lp);
    }

    HWND frame_ = nullptr;
    HWND edit_ = nullptr;
    WNDPROC edit_proc_ = nullptr;
    std::vector<KeyMessage> messages_;
};

}  // namespace penwright::testing
