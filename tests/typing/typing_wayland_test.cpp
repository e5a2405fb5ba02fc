// Typing on a wlroots desktop: headless sway with XWayland (tests/with-sway),
// with recording windows of both kinds, wl_recorder (a Wayland window) and
// x_recorder (an X11 window on XWayland). The run uses the system's typing
// devices, so the way in is chosen as in the program: the virtual keyboard and
// the foreign-toplevel focus for Wayland windows, XTEST for X11 windows.
//
// What every way promises (the focus, the program's own window, a closed
// target) is checked in way_in_contract.cpp; here what is this way's own: the
// pace and the keymaps on the wire, the keymap's room, XWayland windows.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"
#include "typing/wayland/keyboard_wayland.hpp"
#include "typing_thread.hpp"
#include "x_recorder_process.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::RecorderProcess;
using testing::TypingThread;

const std::string MIXED = "ASCII é € 😀 中";
// 150 words per minute: 80 ms a character on average (64 to 96 ms with the jitter).
constexpr std::uint32_t WPM = 150;
constexpr double MEAN_MS = 80.0;
// 200 words per minute for the runs where only what arrives matters.
constexpr std::uint32_t FAST_WPM = 200;

std::unique_ptr<RecorderProcess> start(const std::string& program, const std::vector<std::string>& args = {}) {
    auto r = RecorderProcess::start(program, args);
    if (!r) {
        ADD_FAILURE() << r.error();
        return nullptr;
    }
    return std::move(*r);
}

std::unique_ptr<RecorderProcess> wayland_window(const std::string& app_id) { return start(WL_RECORDER_PATH, {app_id}); }

// How often the recorder printed `note` after `from` key events and before `to`.
std::size_t count_notes(const RecorderProcess& r, const std::string& note, std::size_t from = 0,
                        std::size_t to = SIZE_MAX) {
    std::size_t n = 0;
    for (const auto& [after_keys, text] : r.notes()) n += text == note && after_keys >= from && after_keys < to;
    return n;
}

// Runs swaymsg with the arguments; true when it succeeded.
bool swaymsg(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<std::string> all{"swaymsg"};
    all.insert(all.end(), args.begin(), args.end());
    std::string command;
    for (const std::string& a : all) command += "'" + a + "' ";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buf[4096];
    std::string out;
    for (std::size_t got; (got = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, got);
    if (output != nullptr) *output = out;
    return pclose(pipe) == 0;
}

// How many virtual keyboards the desktop has as input devices now.
std::size_t virtual_keyboards() {
    std::string inputs;
    if (!swaymsg({"-t", "get_inputs", "-r"}, &inputs)) return 0;
    std::size_t n = 0;
    for (std::size_t at = 0; (at = inputs.find("\"name\": \"virtual keyboard\"", at)) != std::string::npos; ++at) ++n;
    return n;
}

// A desktop has the user's keyboard before any program types; a headless one
// has none, so a virtual keyboard of the tests' own stands in for it (without
// any keyboard the desktop would tell windows of no keyboard at all until the
// run's own appears).
class WaylandTyping : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto k = open_virtual_keyboard();
        ASSERT_TRUE(k) << k.error();
        user_keyboard = std::move(*k);
    }
    static void TearDownTestSuite() { user_keyboard.reset(); }

    // The run's virtual keyboards: the desktop's devices less the user's.
    static std::size_t run_keyboards() { return virtual_keyboards() - 1; }

    static inline std::unique_ptr<Keyboard> user_keyboard;
};

TEST_F(WaylandTyping, TheDesktopOffersTheVirtualKeyboard) {
    EXPECT_EQ(find_typing_route({}).way_in, WayIn::VirtualKeyboard);
}

// Every character, whatever its script, arrives once and in order through one
// virtual keyboard, at the pace set, with a keymap sent only for the characters
// that need a new keycode.
TEST_F(WaylandTyping, MixedScriptTextArrivesOnceInOrderAtThePace) {
    const auto target = wayland_window("penwright-target");
    ASSERT_TRUE(target);
    TypingThread run(MIXED, WPM);
    target->wait_for_characters(3, 5s);
    EXPECT_EQ(run_keyboards(), 1u) << "one device for the run";
    ASSERT_TRUE(run.wait_for_end(10s));
    const auto& keys = target->wait_for_characters(decode_utf8(MIXED).size(), 2s);
    EXPECT_EQ(testing::typed_text(keys), MIXED);

    // Each character's pause as scheduled: the first pause after it (later ones
    // would be waits). On the wire each gap also holds the checks before the key,
    // which a busy machine stretches and the next pause makes up for.
    std::vector<SteadyTime> due(decode_utf8(MIXED).size() + 1);
    for (const auto& sleep : run.sleeps())
        if (sleep.after_characters < due.size() && due[sleep.after_characters] == SteadyTime{})
            due[sleep.after_characters] = sleep.until;
    for (std::size_t i = 2; i < due.size(); ++i) {
        const auto pause = std::chrono::duration<double, std::milli>(due[i] - due[i - 1]).count();
        EXPECT_GE(pause, 64.0) << "character " << i;
        EXPECT_LE(pause, 96.0) << "character " << i;
    }
    // On the wire the keys carry the times they were sent at: never faster than
    // the pace (keys sent in a burst would be), and slower only as much as a busy
    // machine holds the typing thread back, which is no fault of the pace.
    const auto presses = testing::character_presses(keys);
    ASSERT_EQ(presses.size(), decode_utf8(MIXED).size());
    const double total = presses.back().server_ms - presses.front().server_ms;
    EXPECT_GE(total / static_cast<double>(presses.size() - 1), MEAN_MS - 15.0) << "on the wire";
    // While typing, one keymap for each of é, €, 😀 and 中 at most, none for ASCII.
    EXPECT_LE(count_notes(*target, "keymap", 1, keys.size()), 4u);
    EXPECT_EQ(count_notes(*target, "keymap", 1, 10), 0u) << "\"ASCII \" is on the first keymap";
    EXPECT_EQ(count_notes(*target, "keymap unreadable"), 0u);
}

// More distinct characters than the keymap has keycodes: the ones typed longest
// ago give up theirs, and come back with a new one when typed again.
TEST_F(WaylandTyping, CharactersBeyondTheKeymapsRoomAllArrive) {
    const auto target = wayland_window("penwright-target");
    ASSERT_TRUE(target);
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 160; ++c) text += encode_utf8(c);
    for (char32_t c = 0x4E00; c < 0x4E00 + 15; ++c) text += encode_utf8(c);
    text += "ASCII still there";
    auto keyboard = open_virtual_keyboard();
    ASSERT_TRUE(keyboard) << keyboard.error();
    for (const char32_t c : decode_utf8(text)) {
        if (c == U' ') {
            (*keyboard)->press_key(Key::Space);
            (*keyboard)->release_key(Key::Space);
            continue;
        }
        (*keyboard)->prepare_text(encode_utf8(c));
        (*keyboard)->type_text(encode_utf8(c));
    }
    EXPECT_EQ(testing::typed_text(target->wait_for_characters(decode_utf8(text).size(), 10s)), text);
}

// An X11 window (XWayland) as the target takes the text through XTEST, as on
// X11; no virtual keyboard is made for it.
TEST_F(WaylandTyping, XWaylandWindowIsTypedThroughXtest) {
    const auto target = start(X_RECORDER_PATH);
    ASSERT_TRUE(target);
    TypingThread run(MIXED, FAST_WPM);
    target->wait_for_characters(3, 10s);
    EXPECT_EQ(run_keyboards(), 0u);
    const auto& keys = target->wait_for_characters(decode_utf8(MIXED).size(), 10s);
    run.join();
    EXPECT_EQ(testing::typed_text(keys), MIXED);
}

}  // namespace
}  // namespace penwright
