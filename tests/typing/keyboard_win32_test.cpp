// Keystroke injection on Windows into a window of the test's own, which records
// the characters and key events that reach it (run under Wine in the cross-build).
#include <gtest/gtest.h>
// After GoogleTest: windows.h defines macros that clash with its names.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "typing/keyboard.hpp"

namespace penwright {
namespace {

struct Received {
    std::u16string chars;  // WM_CHAR units, surrogate halves as they come
    int key_downs = 0;
    int key_ups = 0;
};

LRESULT CALLBACK record(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* received = reinterpret_cast<Received*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (received != nullptr) {
        switch (message) {
            case WM_CHAR: received->chars.push_back(static_cast<char16_t>(w)); return 0;
            case WM_KEYDOWN: ++received->key_downs; break;
            case WM_KEYUP: ++received->key_ups; break;
            default: break;
        }
    }
    return DefWindowProcW(window, message, w, l);
}

void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

TEST(Win32Keyboard, CharactersAndNamedKeysArriveAsCompleteKeystrokes) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = record;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"penwright_keyboard_test";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"recorder", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    Received received;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));
    SetForegroundWindow(window);
    SetFocus(window);
    pump_for(std::chrono::milliseconds(300));

    auto keyboard = open_keyboard();
    ASSERT_TRUE(keyboard.has_value());
    Keyboard& k = **keyboard;
    k.type_text("a");
    for (const Key key : {Key::Tab, Key::Return, Key::Space}) {
        k.press_key(key);
        k.release_key(key);
    }
    k.type_text("\xc3\xa9");          // é
    k.type_text("\xf0\x9f\x98\x80");  // U+1F600, beyond the BMP
    k.type_text("\r");
    pump_for(std::chrono::milliseconds(500));

    EXPECT_EQ(received.chars,
              (std::u16string{u'a', u'\t', u'\r', u' ', u'\u00e9', char16_t(0xD83D), char16_t(0xDE00), u'\r'}));
    EXPECT_EQ(received.key_downs, received.key_ups) << "every key that went down came up";
    DestroyWindow(window);
}

}  // namespace
}  // namespace penwright
