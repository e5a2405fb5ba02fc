#include "typing/keyboard.hpp"

#include <windows.h>

#include <array>
#include <cstddef>

#include "common/utf8.hpp"
#include "typing/precise_sleep.hpp"

namespace penwright {
namespace {

WORD virtual_key(Key key) {
    switch (key) {
        case Key::Tab: return VK_TAB;
        case Key::Return: return VK_RETURN;
        case Key::Space: return VK_SPACE;
        case Key::Shift: return VK_SHIFT;
    }
    return 0;
}

// Every event goes to SendInput on its own.
void send_one(INPUT input) { SendInput(1, &input, sizeof(INPUT)); }

INPUT virtual_key_event(Key key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key(key);
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

INPUT unicode_event(WORD unit, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = unit;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

class Win32Keyboard final : public Keyboard {
public:
    void press_key(Key key) override { send_one(virtual_key_event(key, false)); }
    void release_key(Key key) override { send_one(virtual_key_event(key, true)); }

    void type_text(std::string_view text) override {
        for (const char32_t cp : decode_utf8(text)) type_character(cp);
    }

private:
    // A character beyond U+FFFF is two UTF-16 units; both go down, are held, and
    // both come up, so the target sees complete keystrokes and can join the pair.
    static void type_character(char32_t cp) {
        std::array<WORD, 2> units{};
        std::size_t count = 1;
        if (cp < 0x10000) {
            units[0] = static_cast<WORD>(cp);
        } else {
            const char32_t v = cp - 0x10000;
            units[0] = static_cast<WORD>(0xD800 + (v >> 10));
            units[1] = static_cast<WORD>(0xDC00 + (v & 0x3FF));
            count = 2;
        }
        for (std::size_t i = 0; i < count; ++i) send_one(unicode_event(units[i], false));
        precise_sleep_until(std::chrono::steady_clock::now() + KEY_HOLD);
        for (std::size_t i = 0; i < count; ++i) send_one(unicode_event(units[i], true));
    }
};

}  // namespace

std::expected<std::unique_ptr<Keyboard>, std::string> open_keyboard() { return std::make_unique<Win32Keyboard>(); }

// SendInput needs no permission. Windows does drop keys meant for a program run
// as administrator (one with a higher integrity level), which no check can
// foresee: the target is not chosen yet.
std::expected<void, std::string> check_typing_available() { return {}; }

}  // namespace penwright
