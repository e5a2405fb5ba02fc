// Under Wine: the focus probe sees the foreground window, its program and the
// modifier keys held (GetAsyncKeyState), and the stop key takes Escape from every
// window (RegisterHotKey). What a run does with them, between two windows, is
// checked in way_in_contract.cpp (way_in_contract_windows_test.cpp).

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "app/desktop/stop_key.hpp"
#include "edit_window.hpp"
#include "typing/focus_probe.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::EditWindow;

void key_event(WORD virtual_key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &input, sizeof input);
}

TEST(SafeTyping, TheProbeSeesTheForegroundWindowAndHeldModifiers) {
    EditWindow target;
    ASSERT_TRUE(target.take_focus());
    auto probe = open_focus_probe(0);
    ASSERT_TRUE(probe);
    const DesktopState state = (*probe)->read();
    ASSERT_TRUE(state.focused);
    EXPECT_EQ(state.focused->window, reinterpret_cast<std::uintptr_t>(target.frame()));
    EXPECT_EQ(state.focused->process, ::GetCurrentProcessId());
    EXPECT_TRUE((*probe)->exists(*state.focused));
    EXPECT_FALSE(state.modifier_held);
    // A window of a program at the program's own integrity level takes keys; so
    // does one whose level cannot be read (its process is gone).
    EXPECT_TRUE((*probe)->accepts_keys(*state.focused));
    EXPECT_TRUE((*probe)->accepts_keys(WindowIdentity{state.focused->window, 0xFFFFFFF0u}));

    for (const WORD key : {WORD{VK_CONTROL}, WORD{VK_SHIFT}, WORD{VK_MENU}, WORD{VK_LWIN}}) {
        key_event(key, false);
        EXPECT_TRUE((*probe)->read().modifier_held) << "virtual key " << key;
        key_event(key, true);
        EXPECT_FALSE((*probe)->read().modifier_held) << "virtual key " << key;
    }
    target.pump();

    const auto own = open_focus_probe(reinterpret_cast<std::uintptr_t>(target.frame()));
    ASSERT_TRUE(own);
    EXPECT_TRUE((*own)->is_own(*state.focused));
    EXPECT_FALSE((*probe)->is_own(*state.focused));
}

TEST(StopKeyWin32, EscapeReachesTheStopKeyAndNotTheForegroundWindow) {
    EditWindow target;
    ASSERT_TRUE(target.take_focus());
    const std::unique_ptr<StopKey> key = open_stop_key();
    ASSERT_TRUE(key->take());
    const std::unique_ptr<StopKey> second = open_stop_key();
    EXPECT_FALSE(second->take()) << "the key is held already";

    const auto escape_downs = [&] {
        std::size_t n = 0;
        for (const auto& m : target.messages(WM_KEYDOWN)) n += m.value == VK_ESCAPE;
        return n;
    };
    key_event(VK_ESCAPE, false);
    key_event(VK_ESCAPE, true);
    bool pressed = false;
    target.pump_until([&] { return pressed = key->pressed(); }, 3s);
    EXPECT_TRUE(pressed);
    target.pump_until([] { return false; }, 200ms);
    EXPECT_EQ(escape_downs(), 0u);

    // Given back, the key reaches the window again.
    key->release();
    key_event(VK_ESCAPE, false);
    key_event(VK_ESCAPE, true);
    EXPECT_TRUE(target.pump_until([&] { return escape_downs() == 1; }, 3s));
    EXPECT_FALSE(key->pressed());
}

}  // namespace
}  // namespace penwright
