// Keystrokes through SendInput into a focused EDIT control of the test's own
// window, typed by the real typing worker, and the high-resolution sleep that
// paces them.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.hpp"
#include "edit_window.hpp"
#include "typing/precise_sleep.hpp"
#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Types `text` with the real worker at 200 words per minute and waits until the
// control shows `expected_end` at its end.
void type_into(testing::EditWindow& target, const std::string& text, LineBreaks line_breaks,
               const std::wstring& expected_end) {
    auto [report_tx, report_rx] = make_channel<TypingReport>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread worker{run_typing, TypingJob{1, 200u, TextFeed::whole(text), line_breaks}, report_tx, stop,
                       system_typing_environment(0, WayIn::SystemKeys)};
    bool finished = false;
    target.pump_until(
        [&] {
            while (auto r = report_rx.try_recv())
                if (r->kind == TypingReport::Kind::Finished) finished = true;
            return finished;
        },
        20s);
    stop->store(true);
    worker.join();
    target.pump_until([&] { return target.text().ends_with(expected_end); }, 2s);
    EXPECT_TRUE(finished);
}

void tap(WORD virtual_key) {
    for (const DWORD flags : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtual_key;
        input.ki.dwFlags = flags;
        ::SendInput(1, &input, sizeof input);
    }
}

// Toggles the lock key until it is in `on`'s state; false when it does not follow.
bool set_lock(testing::EditWindow& window, WORD lock_key, bool on) {
    if (((::GetKeyState(lock_key) & 1) != 0) != on) tap(lock_key);
    return window.pump_until([&] { return ((::GetKeyState(lock_key) & 1) != 0) == on; }, 2s);
}

// Unicode input carries the character itself, so neither Caps Lock nor Num Lock
// changes what arrives; the named keys are not letters either.
TEST(SendInputTyping, TheSameTextArrivesWhateverTheLocks) {
    const std::string text = "aB \xc3\xa9\xc3\x89 \xd0\xb6\xd0\x96 1+2=3\t*7/8.\nz";
    const std::wstring expected = L"aB \u00e9\u00c9 \u0436\u0416 1+2=3\t*7/8.\r\nz";
    const struct {
        const char* name;
        bool caps, num;
    } cases[] = {
        {"no lock", false, false}, {"Caps Lock", true, false}, {"Num Lock", false, true}, {"both", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::EditWindow target;
        ASSERT_TRUE(target.take_focus());
        ASSERT_TRUE(set_lock(target, VK_CAPITAL, c.caps)) << "Caps Lock does not follow SendInput";
        ASSERT_TRUE(set_lock(target, VK_NUMLOCK, c.num)) << "Num Lock does not follow SendInput";
        type_into(target, text, LineBreaks::Enter, L"z");
        EXPECT_EQ(target.text(), expected);
        EXPECT_EQ((::GetKeyState(VK_CAPITAL) & 1) != 0, c.caps) << "the lock is left as it was";
        ASSERT_TRUE(set_lock(target, VK_CAPITAL, false));
        ASSERT_TRUE(set_lock(target, VK_NUMLOCK, false));
    }
}

// With Shift+Enter line breaks the control gets Shift down, Return down and up,
// Shift up for each line feed, and nothing else changes.
TEST(SendInputTyping, ShiftEnterLineBreaksHoldShiftAroundReturnOnly) {
    testing::EditWindow target;
    ASSERT_TRUE(target.take_focus());
    type_into(target, "a\nb\tc\n\nd", LineBreaks::ShiftEnter, L"d");
    EXPECT_EQ(target.text(), L"a\r\nb\tc\r\n\r\nd");

    std::vector<std::string> named;
    for (const auto& m : target.messages())
        if (m.message != WM_CHAR && (m.value == VK_SHIFT || m.value == VK_RETURN || m.value == VK_TAB))
            named.push_back(std::string(m.message == WM_KEYDOWN ? "down " : "up ") + (m.value == VK_SHIFT    ? "Shift"
                                                                                      : m.value == VK_RETURN ? "Return"
                                                                                                             : "Tab"));
    const std::vector<std::string> shifted = {"down Shift", "down Return", "up Return", "up Shift"};
    std::vector<std::string> expected = shifted;
    expected.insert(expected.end(), {"down Tab", "up Tab"});
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), shifted.begin(), shifted.end());
    EXPECT_EQ(named, expected);
    EXPECT_EQ(::GetAsyncKeyState(VK_SHIFT) & 0x8000, 0) << "Shift is let go";
}

TEST(SendInputTyping, MixedTextArrivesInTheFocusedEditControl) {
    testing::EditWindow target;
    ASSERT_TRUE(target.take_focus()) << "the test window did not get the keyboard focus";

    // Tab, line feed, carriage return, space, é, €, Ж and an emoji beyond U+FFFF.
    const std::string text = "a\tb\nc\rd \xc3\xa9\xe2\x82\xac\xd0\x96\xf0\x9f\x98\x80!";
    auto [report_tx, report_rx] = make_channel<TypingReport>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread worker{run_typing, TypingJob{1, 200u, TextFeed::whole(text)}, report_tx, stop,
                       system_typing_environment(0, WayIn::SystemKeys)};

    bool finished = false;
    target.pump_until(
        [&] {
            while (auto r = report_rx.try_recv())
                if (r->kind == TypingReport::Kind::Finished) finished = true;
            return finished;
        },
        20s);
    stop->store(true);  // lets a worker that has not finished end
    worker.join();
    // The last character may still be on its way once the worker reports it.
    target.pump_until([&] { return target.text().ends_with(L"!"); }, 2s);
    ASSERT_TRUE(finished);

    // The control shows a line break for both the Return key and U+000D.
    EXPECT_EQ(target.text(), L"a\tb\r\nc\r\nd \u00e9\u20ac\u0416\U0001F600!");

    // Line feed, tab and space go as named keys; everything else, the carriage
    // return and both halves of the emoji included, as Unicode (VK_PACKET) input.
    std::vector<WPARAM> downs;
    for (const auto& m : target.messages(WM_KEYDOWN)) downs.push_back(m.value);
    const WPARAM U = VK_PACKET;
    EXPECT_EQ(downs, (std::vector<WPARAM>{U, VK_TAB, U, VK_RETURN, U, U, U, VK_SPACE, U, U, U, U, U, U}));

    std::vector<WPARAM> chars;
    for (const auto& m : target.messages(WM_CHAR)) chars.push_back(m.value);
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', '\t', 'b', '\r', 'c', '\r', 'd', ' ', 0xE9, 0x20AC, 0x416, 0xD83D,
                                          0xDE00, '!'}));

    // Each Unicode character is held down before it is released. (The eight
    // before the emoji: how its two halves are released is the keyboard's choice.)
    std::vector<LONG> packet_downs, packet_ups;
    for (const auto& m : target.messages(WM_KEYDOWN)) {
        if (m.value == VK_PACKET) packet_downs.push_back(m.time);
    }
    for (const auto& m : target.messages(WM_KEYUP)) {
        if (m.value == VK_PACKET) packet_ups.push_back(m.time);
    }
    ASSERT_GE(packet_ups.size(), 9u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_GE(packet_ups[i] - packet_downs[i], 15) << "character " << i << " was not held";
    }
}

// Every wait ends at or after its deadline, and normally within a millisecond or
// two: the default Windows timer tick of 15.6 ms would make 200 words per minute
// visibly slower and uneven.
TEST(HighResolutionSleep, EndsAtItsDeadlineNotBeforeAndSoonAfter) {
    std::vector<double> late_ms;
    for (const auto wait : {1ms, 2ms, 3ms, 5ms, 8ms, 13ms, 21ms}) {
        for (int i = 0; i < 6; ++i) {
            const auto deadline = Clock::now() + wait;
            precise_sleep_until(deadline);
            const auto woke = Clock::now();
            ASSERT_GE(woke, deadline) << "woke early from a " << wait.count() << " ms wait";
            late_ms.push_back(std::chrono::duration<double, std::milli>(woke - deadline).count());
        }
    }
    const auto middle = late_ms.begin() + static_cast<std::ptrdiff_t>(late_ms.size() / 2);
    std::nth_element(late_ms.begin(), middle, late_ms.end());
    // A sleep on the system's 15.6 ms tick would be about 8 ms late at the median;
    // a busy machine adds a little to a precise one.
    EXPECT_LT(late_ms[late_ms.size() / 2], 5.0) << "median lateness in ms";
}

TEST(HighResolutionSleep, PastDeadlineReturnsAtOnce) {
    const auto started = Clock::now();
    precise_sleep_until(started - 1s);
    EXPECT_LT(Clock::now() - started, 5ms);
}

}  // namespace
}  // namespace penwright
