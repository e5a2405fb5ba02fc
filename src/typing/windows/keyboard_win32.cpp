#include "typing/keyboard.hpp"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/utf8.hpp"
#include "typing/precise_sleep.hpp"
#include "typing/windows/held_keys_win32.hpp"
#include "typing/windows/key_layout_win32.hpp"

namespace penwright {
namespace {

// Return, Tab, Space and the modifiers sit at the same place on every PC
// keyboard, so their scan codes are fixed whatever the layout. (Wine's map has
// no Right Alt on a layout that makes it AltGr.)
constexpr KeyboardKey TAB{VK_TAB, 0x0F};
constexpr KeyboardKey RETURN{VK_RETURN, 0x1C};
constexpr KeyboardKey SPACE{VK_SPACE, 0x39};
constexpr KeyboardKey SHIFT{VK_SHIFT, 0x2A};
constexpr KeyboardKey LEFT_SHIFT{VK_LSHIFT, 0x2A};
constexpr KeyboardKey LEFT_CONTROL{VK_LCONTROL, 0x1D};
constexpr KeyboardKey LEFT_ALT{VK_LMENU, 0x38};
// AltGr as the keyboard sends it: Left Control, then Right Alt. A remote client
// passes the two on as it does for a person's AltGr, and a Windows layout with
// AltGr reads Ctrl+Alt as AltGr either way.
constexpr KeyboardKey RIGHT_ALT{VK_RMENU, 0x38, true};

KeyboardKey named_key(Key key) {
    switch (key) {
        case Key::Tab: return TAB;
        case Key::Return: return RETURN;
        case Key::Space: return SPACE;
        case Key::Shift: return SHIFT;
    }
    return {};
}

// The modifier keys a level needs, in the order they go down.
std::vector<KeyboardKey> modifier_keys(std::uint8_t modifiers) {
    std::vector<KeyboardKey> keys;
    if (modifiers & MODIFIER_CONTROL) keys.push_back(LEFT_CONTROL);
    if (modifiers & MODIFIER_ALT) keys.push_back(modifiers & MODIFIER_CONTROL ? RIGHT_ALT : LEFT_ALT);
    if (modifiers & MODIFIER_SHIFT) keys.push_back(LEFT_SHIFT);
    return keys;
}

// A layout as read once, with the means to ask it about characters it did not show.
struct LayoutInForce {
    HKL handle;
    Win32KeyLayout keys;
    FindKey find;
};

KeyboardKey layout_key(std::uint32_t virtual_key, const LayoutInForce& layout) {
    const auto vk = static_cast<WORD>(virtual_key);
    const UINT scan = ::MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC_EX, layout.handle);
    const UINT prefix = scan >> 8;
    return {vk, static_cast<WORD>(scan & 0xFF), prefix == 0xE0 || prefix == 0xE1};
}

// The layout in force for the window in front, which is the one that turns keys
// into characters for it.
HKL foreground_layout() { return ::GetKeyboardLayout(::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr)); }

void hold() { precise_sleep_until(std::chrono::steady_clock::now() + KEY_HOLD); }

// The keys down for one keystroke, let go in the reverse order however the
// keystroke ends.
class PressedKeys {
public:
    PressedKeys() = default;
    PressedKeys(const PressedKeys&) = delete;
    PressedKeys& operator=(const PressedKeys&) = delete;
    ~PressedKeys() { release(); }

    bool press(const KeyboardKey& key) {
        if (!HeldKeys::instance().press(key)) return false;
        down_.push_back(key);
        return true;
    }
    void release() {
        for (auto it = down_.rbegin(); it != down_.rend(); ++it) HeldKeys::instance().release(*it);
        down_.clear();
    }

private:
    std::vector<KeyboardKey> down_;
};

// Modifiers down, the key down, held, and all up again; false when a key did not go down.
bool strike(KeyStroke stroke, const LayoutInForce& layout) {
    PressedKeys keys;
    for (const KeyboardKey& modifier : modifier_keys(stroke.modifiers))
        if (!keys.press(modifier)) return false;
    if (!keys.press(layout_key(stroke.key, layout))) return false;
    hold();
    keys.release();
    return true;
}

INPUT unicode_event(WORD unit, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = unit;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

// Every event goes to SendInput on its own.
void send_one(INPUT input) { SendInput(1, &input, sizeof(INPUT)); }

// A character beyond U+FFFF is two UTF-16 units; both go down, are held, and
// both come up, so the target sees complete keystrokes and can join the pair.
void type_as_itself(char32_t cp) {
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
    hold();
    for (std::size_t i = 0; i < count; ++i) send_one(unicode_event(units[i], true));
}

class Win32Keyboard final : public Keyboard {
public:
    void press_key(Key key) override { HeldKeys::instance().press(named_key(key)); }
    void release_key(Key key) override { HeldKeys::instance().release(named_key(key)); }

    void type_text(std::string_view text) override {
        for (const char32_t c : decode_utf8(text)) {
            if (method_ == TypingMethod::Characters) {
                type_as_itself(c);
            } else if (!type_as_keys(c)) {
                return;
            }
        }
    }

    bool use_method(TypingMethod method) override {
        method_ = method;
        if (method == TypingMethod::Keys) layout_ = &layout_for(foreground_layout());
        return true;
    }

    std::u32string missing_as_keys(std::string_view text) override {
        layout_ = &layout_for(foreground_layout());
        return layout_->keys.missing(text, layout_->find);
    }

private:
    LayoutInForce& layout_for(HKL handle) {
        const auto key = reinterpret_cast<std::uintptr_t>(handle);
        auto it = layouts_.find(key);
        if (it == layouts_.end())
            it = layouts_.emplace(key, LayoutInForce{handle, read_key_layout(handle), find_key_of(handle)}).first;
        return it->second;
    }

    // The character's keystrokes on the layout in force; a character it cannot
    // make is left out. False when a key did not go down, which ends the text.
    bool type_as_keys(char32_t c) {
        if (c == U'\n' || c == U'\t') return strike_named(c == U'\n' ? RETURN : TAB);
        // Caps Lock as the user left it: a letter's key is pressed with Shift the
        // other way round, so the case written arrives.
        const bool caps_lock = (::GetKeyState(VK_CAPITAL) & 1) != 0;
        for (KeyStroke stroke : layout_->keys.strokes(c, layout_->find)) {
            if (caps_lock) stroke = layout_->keys.under_caps_lock(stroke);
            if (!strike(stroke, *layout_)) return false;
        }
        return true;
    }

    static bool strike_named(const KeyboardKey& key) {
        PressedKeys keys;
        if (!keys.press(key)) return false;
        hold();
        return true;
    }

    TypingMethod method_ = TypingMethod::Characters;
    std::unordered_map<std::uintptr_t, LayoutInForce> layouts_;
    LayoutInForce* layout_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<Keyboard>, std::string> open_keyboard() { return std::make_unique<Win32Keyboard>(); }

// SendInput needs no permission. Windows does drop keys meant for a program run
// as administrator (one with a higher integrity level), which no check can
// foresee: the target is not chosen yet.
std::expected<void, std::string> check_typing_available() { return {}; }

}  // namespace penwright
