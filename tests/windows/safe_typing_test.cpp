// Under Wine: the typing worker keeps to the window that had the foreground when
// typing began, waits while a modifier key is held (GetAsyncKeyState), and the
// stop key takes Escape from every window (RegisterHotKey).

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/desktop/stop_key.hpp"
#include "common/channel.hpp"
#include "edit_window.hpp"
#include "typing/focus_probe.hpp"
#include "typing/typing_worker.hpp"
#include "typing_thread.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::EditWindow;
using testing::TypingThread;

const std::string TEXT = "Dear Ann, see you at nine. Best, Bo";
const std::wstring WIDE_TEXT = L"Dear Ann, see you at nine. Best, Bo";

void key_event(WORD virtual_key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &input, sizeof input);
}

// 200 words per minute: 60 ms a character.
constexpr std::uint32_t WPM = 200;

TEST(SafeTyping, ForegroundSwitchPausesAndTheFirstWindowGetsTheWholeText) {
    EditWindow other;
    EditWindow target;
    ASSERT_TRUE(target.take_focus());
    TypingThread run(TEXT, WPM);
    ASSERT_TRUE(target.pump_until([&] { return target.text().size() >= 5; }, 10s));

    // The foreground moves between two keystrokes, never during one.
    ASSERT_TRUE(run.park()) << "the worker never came to its next keystroke";
    ASSERT_TRUE(other.take_focus());
    run.release();
    ASSERT_TRUE(other.pump_until([&] { return run.saw_wait(TypingWait::FocusLost); }, 5s));
    other.pump_until([] { return false; }, 400ms);
    EXPECT_EQ(other.text(), L"") << "nothing goes to the window that took the foreground";
    EXPECT_LT(target.text().size(), WIDE_TEXT.size());

    ASSERT_TRUE(target.take_focus());
    EXPECT_TRUE(target.pump_until([&] { return target.text() == WIDE_TEXT; }, 10s)) << "every character once";
    EXPECT_EQ(other.text(), L"");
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

TEST(SafeTyping, HeldControlHoldsTypingUntilReleased) {
    EditWindow target;
    ASSERT_TRUE(target.take_focus());
    key_event(VK_CONTROL, false);
    TypingThread run(TEXT, WPM);
    EXPECT_TRUE(target.pump_until([&] { return run.saw_wait(TypingWait::ModifierHeld); }, 5s));
    target.pump_until([] { return false; }, 400ms);
    EXPECT_EQ(target.text(), L"") << "no character typed with Control held";

    key_event(VK_CONTROL, true);
    EXPECT_TRUE(target.pump_until([&] { return target.text() == WIDE_TEXT; }, 10s))
        << std::string(target.text().begin(), target.text().end());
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
