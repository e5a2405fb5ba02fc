#include "typing/windows/key_layout_win32.hpp"

#include <windows.h>

#include <algorithm>
#include <array>

#include "common/utf8.hpp"

namespace penwright {
namespace {

// The dead keys Windows layouts name by a character of their own; '^', '`' and
// '~' are mark_of_spacing_accent's. The apostrophe and the quotation mark are the
// dead acute and diaeresis of US-International.
struct DeadKeyName {
    char32_t accent;
    char32_t mark;
};
constexpr DeadKeyName DEAD_KEY_NAMES[] = {
    {U'\u00B4', U'\u0301'}, {U'\'', U'\u0301'},     {U'\u00A8', U'\u0308'}, {U'"', U'\u0308'},
    {U'\u00B8', U'\u0327'}, {U'\u02D8', U'\u0306'}, {U'\u02C7', U'\u030C'}, {U'\u02DB', U'\u0328'},
    {U'\u02DD', U'\u030B'}, {U'\u02D9', U'\u0307'}, {U'\u00AF', U'\u0304'}, {U'\u02DA', U'\u030A'},
    {U'\u00B0', U'\u030A'}, {U'\u02C6', U'\u0302'}, {U'\u02DC', U'\u0303'},
};

constexpr std::array<std::uint8_t, 4> LEVELS{0, MODIFIER_SHIFT, MODIFIERS_ALTGR, MODIFIER_SHIFT | MODIFIERS_ALTGR};

bool is_lower_case_letter(char32_t c) {
    if (c > 0xFFFF) return false;
    const auto unit = static_cast<WCHAR>(c);
    if (!::IsCharLowerW(unit)) return false;
    WCHAR upper = unit;
    ::CharUpperBuffW(&upper, 1);
    return upper != unit;
}

// ToUnicodeEx's flag (Windows 10 1607 and later) for leaving the keyboard state,
// and with it a pending dead key, as it was.
constexpr UINT KEEP_KEYBOARD_STATE = 0x4;

// Where that flag is not known, a dead key stays pending in the thread's state and
// would change the next key read: a space takes it out.
void clear_dead_key(HKL layout) {
    const std::array<BYTE, 256> state{};
    std::array<WCHAR, 8> out{};
    const UINT space_scan = ::MapVirtualKeyExW(VK_SPACE, MAPVK_VK_TO_VSC, layout);
    for (int i = 0; i < 4; ++i)
        if (::ToUnicodeEx(VK_SPACE, space_scan, state.data(), out.data(), static_cast<int>(out.size()),
                          KEEP_KEYBOARD_STATE, layout) >= 0)
            return;
}

KeyOutput read_key(HKL layout, std::uint32_t virtual_key, std::uint8_t modifiers) {
    std::array<BYTE, 256> state{};
    constexpr BYTE DOWN = 0x80;
    if (modifiers & MODIFIER_SHIFT) state[VK_SHIFT] = state[VK_LSHIFT] = DOWN;
    if (modifiers & MODIFIER_CONTROL) state[VK_CONTROL] = state[VK_LCONTROL] = DOWN;
    if (modifiers & MODIFIER_ALT) state[VK_MENU] = state[VK_RMENU] = DOWN;
    std::array<WCHAR, 8> out{};
    const UINT scan = ::MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, layout);
    const int count = ::ToUnicodeEx(virtual_key, scan, state.data(), out.data(), static_cast<int>(out.size()),
                                    KEEP_KEYBOARD_STATE, layout);
    if (count < 0) {
        clear_dead_key(layout);
        return {out[0], true};
    }
    if (count == 1) return {out[0]};
    if (count == 2 && IS_HIGH_SURROGATE(out[0]) && IS_LOW_SURROGATE(out[1]))
        return {0x10000 + ((char32_t{out[0]} - 0xD800) << 10) + (char32_t{out[1]} - 0xDC00)};
    return {};  // nothing, or a ligature of several characters
}

// The keys that type characters: the main block, not the keypad, whose keys
// change with Num Lock, nor keys the keyboard has no scan code for.
std::vector<std::uint32_t> character_keys(HKL layout) {
    std::vector<std::uint32_t> keys;
    for (std::uint32_t vk = VK_SPACE; vk <= 0xFE; ++vk) {
        if (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) continue;
        if (::MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, layout) != 0) keys.push_back(vk);
    }
    return keys;
}

}  // namespace

std::optional<char32_t> dead_key_mark(char32_t accent) {
    if (const auto mark = mark_of_spacing_accent(accent)) return mark;
    for (const DeadKeyName& d : DEAD_KEY_NAMES)
        if (d.accent == accent) return d.mark;
    return std::nullopt;
}

std::vector<KeyStroke> Win32KeyLayout::strokes(char32_t c, const FindKey& find) {
    if (auto found = strokes_for(keys, c); !found.empty()) return found;
    if (const auto dead = dead_alone.find(c); dead != dead_alone.end()) {
        const auto space = keys.characters.find(U' ');
        if (space != keys.characters.end()) return {dead->second, space->second};
    }
    // Asked once per character: the answer does not change for the layout.
    if (!asked_.insert(c).second) return {};
    const auto stroke = find(c);
    if (!stroke) return {};
    keys.add(c, *stroke);
    return {*stroke};
}

std::u32string Win32KeyLayout::missing(std::string_view text, const FindKey& find) {
    std::u32string out;
    for (const char32_t c : decode_utf8(text)) {
        if (c == U'\n' || c == U'\t' || c == U' ' || out.find(c) != std::u32string::npos) continue;
        if (strokes(c, find).empty()) out.push_back(c);
    }
    return out;
}

KeyStroke Win32KeyLayout::under_caps_lock(KeyStroke stroke) const {
    if ((stroke.modifiers & MODIFIERS_ALTGR) == 0 && caps_keys.contains(stroke.key)) stroke.modifiers ^= MODIFIER_SHIFT;
    return stroke;
}

Win32KeyLayout read_key_layout(std::span<const std::uint32_t> virtual_keys, const ReadKey& read) {
    Win32KeyLayout layout;
    for (const std::uint32_t vk : virtual_keys) {
        for (const std::uint8_t level : LEVELS) {
            const KeyOutput out = read(vk, level);
            if (out.character < 0x20 || out.character == 0x7F) continue;  // nothing, or a control character
            const KeyStroke stroke{vk, level};
            if (out.dead) {
                layout.dead_alone.try_emplace(out.character, stroke);
                if (const auto mark = dead_key_mark(out.character)) layout.keys.add_dead(*mark, stroke);
                continue;
            }
            layout.keys.add(out.character, stroke);
            if (level == 0 && is_lower_case_letter(out.character)) layout.caps_keys.insert(vk);
        }
    }
    return layout;
}

Win32KeyLayout read_key_layout(HKL layout) {
    return read_key_layout(character_keys(layout),
                           [layout](std::uint32_t vk, std::uint8_t level) { return read_key(layout, vk, level); });
}

// Wine's ToUnicodeEx shows no AltGr level; its VkKeyScanEx does, for the
// characters of Latin-1.
FindKey find_key_of(HKL layout) {
    return [layout](char32_t c) -> std::optional<KeyStroke> {
        if (c > 0xFFFF) return std::nullopt;
        const SHORT found = ::VkKeyScanExW(static_cast<WCHAR>(c), layout);
        if (found == -1) return std::nullopt;
        const auto vk = static_cast<std::uint32_t>(found & 0xFF);
        const auto shift_state = static_cast<unsigned>((found >> 8) & 0xFF);
        // 1 Shift, 2 Ctrl, 4 Alt; Ctrl or Alt alone, and the Kana and OEM states, type no text.
        std::uint8_t modifiers = 0;
        switch (shift_state & ~1u) {
            case 0: break;
            case 6: modifiers = MODIFIERS_ALTGR; break;
            default: return std::nullopt;
        }
        if (shift_state & 1u) modifiers |= MODIFIER_SHIFT;
        if (::MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, layout) == 0) return std::nullopt;
        return KeyStroke{vk, modifiers};
    };
}

}  // namespace penwright
