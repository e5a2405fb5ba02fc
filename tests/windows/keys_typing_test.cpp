// Typing as the keys of the layout in force, into a focused EDIT control of the
// test's own window, on the keyboard layouts Wine reads from the X server when
// the program starts: tests/windows/with-keymap sets one per run of this program
// and names it in PENWRIGHT_KEYMAP. The keyboard is driven from the thread that
// owns the window, whose key state (Caps Lock) is the target's.
//
// Wine 8 leaves some of the layout out: its ToUnicodeEx shows no dead keys and no
// AltGr level, its VkKeyScanEx finds AltGr characters of Latin-1 only, and it
// makes no character of an injected AltGr or dead key. Those parts are checked
// on a layout described by the test (KeysLayoutReading) and, for the keys sent,
// in the messages the window gets.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edit_window.hpp"
#include "typing/focus_probe.hpp"
#include "typing/keyboard.hpp"
#include "typing/windows/held_keys_win32.hpp"
#include "typing/windows/key_layout_win32.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::EditWindow;

// The X keymap Wine read at start; Xvfb starts with us.
std::string keymap_in_force() {
    const char* keymap = std::getenv("PENWRIGHT_KEYMAP");
    return keymap != nullptr && *keymap != '\0' ? keymap : "us";
}

bool under_wine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The key messages the control got, one word each: "+" down, "-" up, the key
// and its scan code ("+Shift(2A)", "-Alt(E038)").
std::string key_messages(const EditWindow& window) {
    std::string out;
    for (const auto& m : window.messages()) {
        if (m.message == WM_CHAR) continue;
        const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
        std::string key;
        switch (m.value) {
            case VK_SHIFT: key = "Shift"; break;
            case VK_CONTROL: key = "Ctrl"; break;
            case VK_MENU: key = "Alt"; break;
            case VK_RETURN: key = "Return"; break;
            case VK_TAB: key = "Tab"; break;
            case VK_SPACE: key = "Space"; break;
            case VK_PACKET: key = "Packet"; break;
            default:
                if ((m.value >= '0' && m.value <= '9') || (m.value >= 'A' && m.value <= 'Z')) {
                    key = static_cast<char>(m.value);
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(m.value));
                    key = std::string("VK") + hex;
                }
        }
        char scan[16];
        std::snprintf(scan, sizeof scan, "(%02X)", m.scan_code);
        if (!out.empty()) out += ' ';
        out += down ? '+' : '-';
        out += key;
        out += scan;
    }
    return out;
}

// One window for every test of the program, in front, focused and empty for
// each: Wine takes two seconds to close or hide the window that has the focus.
EditWindow& focused_target() {
    static EditWindow* const window = new EditWindow;
    window->clear();
    EXPECT_TRUE(window->take_focus()) << "the test window did not get the keyboard focus";
    return *window;
}

std::unique_ptr<Keyboard> keys_keyboard() {
    auto keyboard = open_keyboard();
    if (!keyboard) return nullptr;
    if (!(*keyboard)->use_method(TypingMethod::Keys)) return nullptr;
    return std::move(*keyboard);
}

// Types `text` with keys and waits until the control shows `expected`.
void type_keys(EditWindow& target, Keyboard& keyboard, const std::string& text, const std::wstring& expected) {
    keyboard.type_text(text);
    target.pump_until([&] { return target.text() == expected; }, 3s);
    target.pump_until([] { return false; }, 50ms);  // anything after it
}

struct LayoutCase {
    const char* keymap;
    // Arrives whole.
    std::string text;
    std::wstring arrives;
    // Short: its keys, their modifiers and scan codes, as the control gets them.
    std::string keys_text;
    std::string keys;
    std::wstring keys_arrive;  // where Wine makes a character of every key
    // Characters the layout lacks.
    std::string with_missing;
    std::u32string missing;
};

const LayoutCase LAYOUTS[] = {
    {
        .keymap = "us",
        .text = "Hello, World! (1+2=3) ~`'\"{x}|_?",
        .arrives = L"Hello, World! (1+2=3) ~`'\"{x}|_?",
        .keys_text = "zA!",
        .keys = "+Z(2C) -Z(2C) +Shift(2A) +A(1E) -A(1E) -Shift(2A) +Shift(2A) +1(02) -1(02) -Shift(2A)",
        .keys_arrive = L"zA!",
        .with_missing = "a\u4e2d\u00e9\U0001F600b\n\t \u20ac",
        .missing = U"\u4e2d\u00e9\U0001F600\u20ac",
    },
    // z and y change places; @ is AltGr+Q: Left Control and Right Alt (E0 38).
    {
        .keymap = "de",
        .text = "Gr\u00fc\u00dfe zu \u00c4pfeln & \u00d6l: 100 % y/z?",
        .arrives = L"Gr\u00fc\u00dfe zu \u00c4pfeln & \u00d6l: 100 % y/z?",
        .keys_text = "zy@",
        .keys = "+Z(15) -Z(15) +Y(2C) -Y(2C) +Ctrl(1D) +Alt(E038) +Q(10) -Q(10) -Alt(E038) -Ctrl(1D)",
        .keys_arrive = L"zy@",
        .with_missing = "\u00e4\u00df@\u4e2d\U0001F600",
        .missing = U"\u4e2d\U0001F600",
    },
    // a and q change places, m is right of l; the digits are on Shift, é è ç à on
    // keys of their own.
    {
        .keymap = "fr",
        .text = "O\u00f9 \u00e9t\u00e9, \u00e7a, \u00e8 \u00e0 12 !",
        .arrives = L"O\u00f9 \u00e9t\u00e9, \u00e7a, \u00e8 \u00e0 12 !",
        .keys_text = "aqm1",
        .keys = "+A(10) -A(10) +Q(1E) -Q(1E) +M(27) -M(27) +Shift(2A) +1(02) -1(02) -Shift(2A)",
        .keys_arrive = L"aqm1",
        .with_missing = "\u00e9\u00e8\u00e0\u00e7\u00f9\u4e2d",
        .missing = U"\u4e2d",
    },
};

// The tests of the layout in force: with-keymap runs them once per keymap.
class LayoutKeys : public ::testing::Test {
protected:
    void SetUp() override {
        for (const LayoutCase& c : LAYOUTS)
            if (keymap_in_force() == c.keymap) layout_ = &c;
        if (layout_ == nullptr) GTEST_SKIP() << "no case for the keymap " << keymap_in_force();
        keyboard_ = keys_keyboard();
        ASSERT_TRUE(keyboard_) << "no keyboard that types keys";
    }

    const LayoutCase* layout_ = nullptr;
    EditWindow& target_ = focused_target();
    std::unique_ptr<Keyboard> keyboard_;
};

TEST_F(LayoutKeys, TheTextArrivesAsKeysEachWithItsScanCode) {
    SCOPED_TRACE(layout_->keymap);
    EXPECT_EQ(keyboard_->missing_as_keys(layout_->text), U"");
    type_keys(target_, *keyboard_, layout_->text, layout_->arrives);
    EXPECT_EQ(target_.text(), layout_->arrives);
    std::size_t downs = 0, ups = 0;
    for (const auto& m : target_.messages()) {
        if (m.message == WM_CHAR) continue;
        EXPECT_NE(m.value, VK_PACKET);
        EXPECT_NE(m.scan_code, 0u) << "virtual key " << m.value;
        (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN ? downs : ups) += 1;
    }
    EXPECT_EQ(downs, ups);
    for (const int key : {VK_SHIFT, VK_CONTROL, VK_MENU}) EXPECT_EQ(::GetAsyncKeyState(key) & 0x8000, 0) << key;
}

// The keys of the layout, not of a US keyboard, with their modifiers around each
// and released in reverse order.
TEST_F(LayoutKeys, EachCharacterIsTheKeyOfTheLayoutThatMakesIt) {
    SCOPED_TRACE(layout_->keymap);
    keyboard_->type_text(layout_->keys_text);
    target_.pump_until([&] { return key_messages(target_) == layout_->keys; }, 3s);
    EXPECT_EQ(key_messages(target_), layout_->keys);
    if (!under_wine()) {
        EXPECT_EQ(target_.text(), layout_->keys_arrive);
    }
}

TEST_F(LayoutKeys, CharactersTheLayoutLacksAreNamedAndLeftOut) {
    SCOPED_TRACE(layout_->keymap);
    EXPECT_EQ(keyboard_->missing_as_keys(layout_->with_missing), layout_->missing);
    type_keys(target_, *keyboard_, "a\u4e2db", L"ab");
    EXPECT_EQ(target_.text(), L"ab");
}

// Caps Lock stays as the user set it: a letter goes with Shift the other way round.
TEST(KeysTyping, CapsLockIsTakenIntoAccount) {
    EditWindow& target = focused_target();
    const auto caps_on = [] { return (::GetKeyState(VK_CAPITAL) & 1) != 0; };
    const auto tap_caps = [] {
        for (const bool up : {false, true}) {
            HeldKeys& keys = HeldKeys::instance();
            const KeyboardKey caps{VK_CAPITAL, 0x3A};
            up ? keys.release(caps) : static_cast<void>(keys.press(caps));
        }
    };
    tap_caps();
    ASSERT_TRUE(target.pump_until(caps_on, 2s)) << "Caps Lock does not follow SendInput";
    const auto keyboard = keys_keyboard();
    ASSERT_TRUE(keyboard);
    type_keys(target, *keyboard, "aAb1!", L"aAb1!");
    EXPECT_EQ(target.text(), L"aAb1!");
    EXPECT_TRUE(caps_on()) << "the lock is left as it was";
    tap_caps();
    EXPECT_TRUE(target.pump_until([&] { return !caps_on(); }, 2s));
}

// Return, Tab, Space and the Shift of Shift+Enter go with their scan codes,
// whichever way characters go.
TEST(KeysTyping, NamedKeysCarryTheirScanCodes) {
    for (const TypingMethod method : {TypingMethod::Characters, TypingMethod::Keys}) {
        SCOPED_TRACE(method == TypingMethod::Keys ? "keys" : "characters");
        EditWindow& target = focused_target();
        auto keyboard = open_keyboard();
        ASSERT_TRUE(keyboard);
        ASSERT_TRUE((*keyboard)->use_method(method));
        for (const Key key : {Key::Shift, Key::Return}) (*keyboard)->press_key(key);
        for (const Key key : {Key::Return, Key::Shift}) (*keyboard)->release_key(key);
        for (const Key key : {Key::Tab, Key::Space}) {
            (*keyboard)->press_key(key);
            (*keyboard)->release_key(key);
        }
        target.pump_until([&] { return target.text() == L"\r\n\t "; }, 3s);
        EXPECT_EQ(key_messages(target),
                  "+Shift(2A) +Return(1C) -Return(1C) -Shift(2A) +Tab(0F) -Tab(0F) +Space(39) -Space(39)");
    }
}

// A program that exits with a key down (its typing thread in the middle of a
// keystroke) lets the key go: the system would go on counting it as held.
TEST(KeysTyping, AKeyDownIsLetGoWhenTheProgramExits) {
    if (std::getenv("PENWRIGHT_EXIT_HOLDING_CONTROL") != nullptr) {
        ASSERT_TRUE(HeldKeys::instance().press(KeyboardKey{VK_LCONTROL, 0x1D}));
        std::exit(0);
    }
    std::wstring command = L"\"";
    std::wstring path(MAX_PATH, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    command += path + L"\" --gtest_filter=KeysTyping.AKeyDownIsLetGoWhenTheProgramExits";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PENWRIGHT_EXIT_HOLDING_CONTROL", L"1"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started =
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    ::SetEnvironmentVariableW(L"PENWRIGHT_EXIT_HOLDING_CONTROL", nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(::WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    EXPECT_EQ(code, 0u) << "the child did not press the key";
    EXPECT_EQ(::GetAsyncKeyState(VK_CONTROL) & 0x8000, 0) << "Control is still down";
}

// The focus probe names a window's program by its executable's file name, which
// tells the windows of remote-desktop clients, where keys go as keys; nothing
// for a process that is gone.
TEST(FocusProbeWin32, NamesTheProgramOfAWindow) {
    const EditWindow& target = focused_target();
    const auto probe = open_focus_probe(0);
    ASSERT_TRUE(probe);
    const WindowIdentity window{reinterpret_cast<std::uintptr_t>(target.frame()), ::GetCurrentProcessId()};
    EXPECT_EQ((*probe)->program_names(window), std::vector<std::string>{"keys_typing_test.exe"});
    EXPECT_EQ((*probe)->program_names(WindowIdentity{window.window, 0xFFFFFFF0u}), std::vector<std::string>{});
}

// A layout as Windows describes a German one, with what Wine does not show: dead
// keys (^ alone, ´ and ` on one key) and an AltGr level.
struct DescribedKey {
    std::uint32_t vk;
    KeyOutput levels[4];  // none, Shift, AltGr, Shift+AltGr
};
constexpr std::uint32_t VK_CIRCUMFLEX = VK_OEM_5, VK_ACUTE = VK_OEM_6, VK_SHARP_S = VK_OEM_4, VK_A_UMLAUT = VK_OEM_7;
const DescribedKey GERMAN[] = {
    {'A', {{U'a'}, {U'A'}, {}, {}}},
    {'E', {{U'e'}, {U'E'}, {U'\u20ac'}, {}}},
    {'Q', {{U'q'}, {U'Q'}, {U'@'}, {}}},
    {'1', {{U'1'}, {U'!'}, {}, {}}},
    {VK_CIRCUMFLEX, {{U'^', true}, {U'\u00b0'}, {}, {}}},
    {VK_ACUTE, {{U'\u00b4', true}, {U'`', true}, {}, {}}},
    {VK_SHARP_S, {{U'\u00df'}, {U'?'}, {U'\\'}, {}}},
    {VK_A_UMLAUT, {{U'\u00e4'}, {U'\u00c4'}, {}, {}}},
    {VK_SPACE, {{U' '}, {U' '}, {}, {}}},
};

Win32KeyLayout german_layout() {
    std::vector<std::uint32_t> keys;
    for (const DescribedKey& k : GERMAN) keys.push_back(k.vk);
    return read_key_layout(keys, [](std::uint32_t vk, std::uint8_t modifiers) {
        const int level = ((modifiers & MODIFIER_SHIFT) ? 1 : 0) + ((modifiers & MODIFIERS_ALTGR) ? 2 : 0);
        for (const DescribedKey& k : GERMAN)
            if (k.vk == vk) return k.levels[level];
        return KeyOutput{};
    });
}

constexpr std::uint8_t SHIFT = MODIFIER_SHIFT, ALTGR = MODIFIERS_ALTGR;

TEST(KeysLayoutReading, CharactersComeFromTheirKeysDeadKeysAndLevels) {
    Win32KeyLayout layout = german_layout();
    const FindKey nothing = [](char32_t) { return std::nullopt; };
    const struct {
        char32_t c;
        std::vector<KeyStroke> strokes;
    } cases[] = {
        {U'a', {{'A', 0}}},
        {U'A', {{'A', SHIFT}}},
        {U'\u20ac', {{'E', ALTGR}}},
        {U'\u00e2', {{VK_CIRCUMFLEX, 0}, {'A', 0}}},  // â: dead ^, then a
        {U'\u00c9', {{VK_ACUTE, 0}, {'E', SHIFT}}},   // É: dead ´, then E
        {U'\u00e8', {{VK_ACUTE, SHIFT}, {'E', 0}}},   // è: dead ` on the same key's Shift level
        {U'^', {{VK_CIRCUMFLEX, 0}, {VK_SPACE, 0}}},  // the accent alone: the dead key and a space
        {U'\u00b4', {{VK_ACUTE, 0}, {VK_SPACE, 0}}},  // also for one named otherwise than ^ ` ~
        {U'\u00b0', {{VK_CIRCUMFLEX, SHIFT}}},
        {U'\u00df', {{VK_SHARP_S, 0}}},
        {U'\u4e2d', {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout.strokes(c.c, nothing), c.strokes) << "U+" << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(layout.missing("a\u00e2\u00e9^\u4e2d\n\t \U0001F600\u4e2d", nothing), U"\u4e2d\U0001F600");
}

// VkKeyScanEx is asked about what the levels did not show (Wine's AltGr), once
// per character.
TEST(KeysLayoutReading, VkKeyScanExFillsInWhatTheLevelsDidNotShow) {
    Win32KeyLayout layout = german_layout();
    std::vector<char32_t> asked;
    const FindKey find = [&](char32_t c) -> std::optional<KeyStroke> {
        asked.push_back(c);
        if (c == U'|') return KeyStroke{VK_OEM_102, ALTGR};
        return std::nullopt;
    };
    EXPECT_EQ(layout.missing("|\u4e2d|\u4e2d", find), U"\u4e2d");
    EXPECT_EQ(layout.strokes(U'|', find), (std::vector<KeyStroke>{{VK_OEM_102, ALTGR}}));
    EXPECT_EQ(layout.strokes(U'\u4e2d', find), std::vector<KeyStroke>{});
    EXPECT_EQ(asked, (std::vector<char32_t>{U'|', U'\u4e2d'}));
    EXPECT_EQ(layout.strokes(U'a', find), (std::vector<KeyStroke>{{'A', 0}})) << "the levels come first";
}

// Caps Lock turns the first two levels of a letter's key around, and no other.
TEST(KeysLayoutReading, CapsLockSwapsShiftOnLetterKeysOnly) {
    const Win32KeyLayout layout = german_layout();
    const struct {
        KeyStroke stroke, under_caps;
    } cases[] = {
        {{'A', 0}, {'A', SHIFT}},
        {{'A', SHIFT}, {'A', 0}},
        {{VK_A_UMLAUT, 0}, {VK_A_UMLAUT, SHIFT}},  // ä is a letter too
        {{'1', SHIFT}, {'1', SHIFT}},
        {{VK_SHARP_S, 0}, {VK_SHARP_S, 0}},  // ß has no capital of its own
        {{'E', ALTGR}, {'E', ALTGR}},
        {{VK_CIRCUMFLEX, 0}, {VK_CIRCUMFLEX, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout.under_caps_lock(c.stroke), c.under_caps)
            << "key " << c.stroke.key << " " << +c.stroke.modifiers;
}

}  // namespace
}  // namespace penwright
