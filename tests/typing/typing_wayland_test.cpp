// Typing on a wlroots desktop: headless sway with XWayland (tests/with-sway),
// with recording windows of both kinds, wl_recorder (a Wayland window) and
// x_recorder (an X11 window on XWayland). The run uses the system's typing
// devices, so the way in is chosen as in the program: the virtual keyboard and
// the foreign-toplevel focus for Wayland windows, XTEST for X11 windows.
//
// What every way promises (the focus, the program's own window, a closed
// target) is checked in way_in_contract.cpp; here what is this way's own: the
// pace and the keymaps on the wire, the keymap's room, XWayland windows, typing
// with the keys of the user's layout, the program names of windows.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "common/utf8.hpp"
#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"
#include "typing/wayland/keyboard_wayland.hpp"
#include "typing/wayland/wlr_typing.hpp"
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

// Sets the layout of the desktop's keyboards, as a user's sway config does
// (`input type:keyboard xkb_layout de`).
bool set_keyboard_layout(const std::string& layout) {
    return swaymsg({"input", "type:keyboard", "xkb_layout", layout});
}

// The name of the layout in force when the window's first key came, as the
// keymap names it ("German"); empty for a keymap that names none, as the
// program's own.
std::string layout_at_first_key(const RecorderProcess& r) {
    std::string layout;
    for (const auto& [after_keys, text] : r.notes()) {
        if (after_keys > 0) break;
        if (text == "keymap") layout.clear();
        if (text.starts_with("layout ")) layout = text.substr(7);
    }
    return layout;
}

// Whether the keysyms of the presses (modifiers too) hold `run`, one right after
// the other.
bool pressed_in_a_row(const std::vector<testing::RecordedKey>& keys, const std::vector<unsigned long>& run) {
    std::vector<unsigned long> pressed;
    for (const auto& k : keys)
        if (k.press) pressed.push_back(k.keysym);
    return std::ranges::search(pressed, run).begin() != pressed.end();
}

constexpr unsigned long SHIFT_L = 0xffe1, ALTGR = 0xfe03, DEAD_CIRCUMFLEX = 0xfe52, DEAD_DIAERESIS = 0xfe57;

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

// With Keys the window gets the user's keymap and each character as the key
// that makes it there: AltGr's characters with the key and its modifier, a
// dead key's with the dead key first, composed by the window. What the layout
// lacks is named beforehand; Characters brings the program's own keymap back.
TEST_F(WaylandTyping, KeysOfTheUsersLayoutMakeItsCharacters) {
    const struct {
        const char* layout;
        const char* name;  // as its keymap names it
        std::string text;
        std::vector<std::vector<unsigned long>> runs;  // keysyms pressed one right after the other
    } cases[] = {
        {"us", "English (US)", "Keys: A@z!", {{SHIFT_L, 'A'}, {SHIFT_L, '@'}}},
        {"de", "German", "Grüße: €@{} â ^z", {{ALTGR, 0x20ac}, {ALTGR, '@'}, {DEAD_CIRCUMFLEX, 'a'}, {'z'}}},
        {"fr", "French", "éàç @ ê ë", {{0xe9}, {ALTGR, '@'}, {DEAD_CIRCUMFLEX, 'e'}, {SHIFT_L, DEAD_DIAERESIS, 'e'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_TRUE(set_keyboard_layout(c.layout));
        const auto target = wayland_window("penwright-target");
        ASSERT_TRUE(target);
        auto keyboard = open_virtual_keyboard();
        ASSERT_TRUE(keyboard) << keyboard.error();
        ASSERT_TRUE((*keyboard)->use_method(TypingMethod::Keys));
        EXPECT_EQ((*keyboard)->missing_as_keys(c.text + "\n中 😀\t"), U"中😀");
        (*keyboard)->type_text(c.text);
        const auto& keys = target->wait_until([&](const auto& got) { return testing::typed_text(got) == c.text; }, 5s);
        EXPECT_EQ(testing::typed_text(keys), c.text);
        EXPECT_EQ(layout_at_first_key(*target), c.name);
        for (const auto& run : c.runs) EXPECT_TRUE(pressed_in_a_row(keys, run)) << "keysym " << std::hex << run.back();

        const std::size_t before = keys.size();
        const std::size_t presses = testing::character_presses(keys).size();
        ASSERT_TRUE((*keyboard)->use_method(TypingMethod::Characters));
        (*keyboard)->type_text("中");
        EXPECT_EQ(testing::typed_text(target->wait_for_characters(presses + 1, 5s)), c.text + "中");
        EXPECT_GE(count_notes(*target, "keymap", before), 1u);
    }
}

// A run into a remote-desktop client's window (a Wayland one: wlfreerdp, by its
// app id) takes keys by itself and types the text with the user's layout.
TEST_F(WaylandTyping, RemoteDesktopWindowGetsTheUsersKeys) {
    ASSERT_TRUE(set_keyboard_layout("de"));
    const auto target = wayland_window("wlfreerdp");
    ASSERT_TRUE(target);
    const std::string text = "Grüße €@\nâ";
    TypingThread run(text, FAST_WPM);
    ASSERT_TRUE(run.wait_for_end(10s));
    const auto& keys = target->wait_until([&](const auto& got) { return testing::typed_text(got) == text; }, 2s);
    EXPECT_EQ(testing::typed_text(keys), text);
    EXPECT_EQ(layout_at_first_key(*target), "German");
    const auto method = std::ranges::find(run.reports(), TypingReport::Kind::Method, &TypingReport::kind);
    ASSERT_NE(method, run.reports().end());
    EXPECT_EQ(method->message, "Typing as keyboard keys: the window is a remote desktop (wlfreerdp).");
}

// The names of a window's program: a Wayland window's app id from the desktop,
// an X11 window's WM_CLASS from the X server (set here after the window showed,
// which the desktop's own copy of the class never learns).
TEST_F(WaylandTyping, ProgramNamesOfWaylandAndX11Windows) {
    auto route = std::make_shared<KeyRoute>();
    auto probe = open_wlr_focus_probe(0, route);
    ASSERT_TRUE(probe) << probe.error();
    const auto focused_through = [&](KeyRoute::Through through) {
        for (int i = 0; i < 100; ++i) {
            const DesktopState state = (*probe)->read();
            if (state.focused && route->through == through) return state.focused;
            std::this_thread::sleep_for(50ms);
        }
        return std::optional<WindowIdentity>{};
    };

    const auto wayland = wayland_window("org.example.Viewer");
    ASSERT_TRUE(wayland);
    const auto wayland_window_id = focused_through(KeyRoute::Through::VirtualKeyboard);
    ASSERT_TRUE(wayland_window_id);
    EXPECT_EQ((*probe)->program_names(*wayland_window_id), std::vector<std::string>{"org.example.Viewer"});

    const auto x11 = start(X_RECORDER_PATH);
    ASSERT_TRUE(x11);
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    constexpr char WM_CLASS[] = "xfreerdp\0Xfreerdp";  // instance and class, each ending in a zero
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(x11->window()), XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof WM_CLASS, WM_CLASS);
    // A round trip: the server has taken the property before any other client asks.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    xcb_disconnect(x);
    const auto x11_window_id = focused_through(KeyRoute::Through::Xtest);
    ASSERT_TRUE(x11_window_id);
    EXPECT_EQ((*probe)->program_names(*x11_window_id), (std::vector<std::string>{"xfreerdp", "Xfreerdp"}));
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
