// Keystroke injection on X11, under Xvfb, into a recording window of our own
// (x_recorder) that reads events the way toolkits do.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
// After GoogleTest, whose names the X headers' macros (None, Bool) would clobber.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "common/utf8.hpp"
#include "common/x11_display.hpp"
#include "test_environment.hpp"
#include "typing/keyboard.hpp"
#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"
#include "typing_thread.hpp"
#include "x_recorder_process.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::RecordedKey;
using testing::RecorderProcess;

std::vector<KeySym> keyboard_map(Display* d) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<KeySym> out(map, map + static_cast<std::ptrdiff_t>(max - min + 1) * per);
    XFree(map);
    return out;
}

std::size_t count_characters(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The typing worker with the real keyboard but no pauses between characters (the
// keys are still held), so the tests run quickly and press the pool hard.
// `sent`, if given, counts the characters sent.
void type_quickly(const std::string& text, LineBreaks line_breaks = LineBreaks::Enter,
                  std::shared_ptr<std::atomic<std::size_t>> sent = nullptr) {
    auto [ptx, prx] = make_channel<TypingReport>();
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    TypingEnvironment env = system_typing_environment(0, WayIn::SystemKeys);
    env.sleep_until = [](SteadyTime) {};
    if (sent)
        env.open_keyboard = [open = env.open_keyboard,
                             sent]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
            auto keyboard = open();
            if (!keyboard) return keyboard;
            return std::make_unique<testing::CountingKeyboard>(std::move(*keyboard), sent);
        };
    run_typing(TypingJob{1, 60, TextFeed::whole(text), line_breaks}, ptx, stop, env);
}

unsigned locked_modifiers(Display* d) {
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    return state.locked_mods;
}

void set_locked_modifiers(Display* d, unsigned mask, unsigned value) {
    XkbLockModifiers(d, XkbUseCoreKbd, mask, value);
    XSync(d, False);
}

class X11Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(display, nullptr) << "no X display";
        map_before = keyboard_map(display.get());
    }

    std::unique_ptr<RecorderProcess> start_recorder(const std::vector<std::string>& args = {}) {
        auto recorder = RecorderProcess::start(X_RECORDER_PATH, args);
        if (!recorder) {
            ADD_FAILURE() << recorder.error();
            return nullptr;
        }
        return std::move(*recorder);
    }

    DisplayPtr display{XOpenDisplay(nullptr)};
    std::vector<KeySym> map_before;
};

// Everything the worker may send, on the map or not: letters with and without
// Shift, punctuation, Tab, line feed (the Return key), carriage return (as the
// character), Latin-1, other scripts, symbols and an emoji.
const std::string MIXED_TEXT = "Hi, you! {x} ~`|\\\"' 42%\tTab\nline\rCR é ß € Ж ✓ 😀 end";

// More distinct characters off the map than Xvfb has unused keycodes (19), so
// keycodes are rebound during the run.
const std::string MANY_SCRIPTS =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. ΞΕΣΚΕΠΑΖΩ ψυχοφθόρα βδελυγμία. "
    "Příliš žluťoučký kůň úpěl ďábelské ódy. 😀😃😄😁";

TEST_F(X11Keyboard, TextArrivesExactlyAlsoWhenTheTargetLags) {
    struct Case {
        const char* name;
        const std::string& text;
        std::vector<std::string> recorder_args;
    };
    const Case cases[] = {
        {"mixed, attentive target", MIXED_TEXT, {}},
        {"mixed, target stalls", MIXED_TEXT, {"--stall-every", "7", "--stall-ms", "150"}},
        {"pool rebound, attentive target", MANY_SCRIPTS, {}},
        {"pool rebound, target stalls", MANY_SCRIPTS, {"--stall-every", "40", "--stall-ms", "600"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto recorder = start_recorder(c.recorder_args);
        ASSERT_TRUE(recorder);
        type_quickly(c.text);
        const auto& keys = recorder->wait_for_characters(count_characters(c.text), 30s);
        EXPECT_EQ(testing::typed_text(keys), c.text);
        EXPECT_EQ(keyboard_map(display.get()), map_before) << "spare keycodes are unbound again";
    }
}

// Each press is followed by its release, a character's after its 20 ms hold;
// nothing is left pressed.
TEST_F(X11Keyboard, KeystrokesAreCompleteAndHeld) {
    const auto recorder = start_recorder();
    ASSERT_TRUE(recorder);
    const std::string text = "aZ é\t😀\n";
    type_quickly(text);
    const auto& keys = recorder->wait_for_released_characters(count_characters(text), 10s);
    std::vector<const RecordedKey*> down;
    for (const RecordedKey& k : keys) {
        if (k.press) {
            down.push_back(&k);
            continue;
        }
        ASSERT_FALSE(down.empty()) << "a release without a press";
        const RecordedKey& press = *down.back();
        down.pop_back();
        EXPECT_EQ(press.keysym, k.keysym);
        const bool named = k.keysym == 0xff09 || k.keysym == 0xff0d || k.keysym == 0x20;
        if (!named && !k.modifier) {
            EXPECT_GE(k.server_ms - press.server_ms, 19u) << std::hex << k.keysym;
        }
    }
    EXPECT_TRUE(down.empty()) << down.size() << " keys left pressed";
}

// The same characters arrive whatever the locks: letters of both cases on the
// map and off it (through spare keycodes), digits and symbols. The user's locks
// are as they were once the run is over.
TEST_F(X11Keyboard, TheSameTextArrivesWhateverTheLocks) {
    const unsigned num_lock = XkbKeysymToModifiers(display.get(), XK_Num_Lock);
    ASSERT_NE(num_lock, 0u) << "Num Lock is bound to a modifier";
    const unsigned both = LockMask | num_lock;
    const struct {
        const char* name;
        unsigned locked;
    } cases[] = {{"no lock", 0}, {"Caps Lock", LockMask}, {"Num Lock", num_lock}, {"both", both}};
    const std::string text = "aB cD é É ß ẞ ж Ж ç Ç ÿ 1+2=3 *7/8. ñ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_locked_modifiers(display.get(), both, c.locked);
        const auto recorder = start_recorder();
        ASSERT_TRUE(recorder);
        type_quickly(text);
        const auto& keys = recorder->wait_for_characters(count_characters(text), 20s);
        EXPECT_EQ(testing::typed_text(keys), text);
        EXPECT_EQ(locked_modifiers(display.get()) & both, c.locked) << "the locks are the user's again";
    }
    set_locked_modifiers(display.get(), both, 0);
}

// With Shift+Enter line breaks each line feed arrives as Return inside a Shift
// press and release; with Enter, as Return alone. Everything else is the same.
TEST_F(X11Keyboard, LineFeedsArriveAsReturnWithShiftWhenAsked) {
    constexpr unsigned long SHIFT_L = XK_Shift_L, RETURN = XK_Return;
    const std::string text = "one\ntwo\tx\n\nÉ!";
    for (const LineBreaks mode : {LineBreaks::Enter, LineBreaks::ShiftEnter}) {
        SCOPED_TRACE(mode == LineBreaks::Enter ? "Enter" : "Shift+Enter");
        const auto recorder = start_recorder();
        ASSERT_TRUE(recorder);
        type_quickly(text, mode);
        const auto& keys = recorder->wait_for_released_characters(count_characters(text), 10s);
        EXPECT_EQ(testing::typed_text(keys), text);
        // Every Return with Shift down around it exactly when asked, and no other Shift.
        int returns = 0;
        bool shift_down = false;
        for (const RecordedKey& k : keys) {
            if (k.keysym == SHIFT_L) {
                EXPECT_NE(shift_down, k.press) << "Shift goes down and up in turn";
                shift_down = k.press;
            } else if (k.keysym == RETURN) {
                returns += k.press ? 1 : 0;
                EXPECT_EQ(shift_down, mode == LineBreaks::ShiftEnter) << "Shift is down around each Return";
            }
        }
        EXPECT_EQ(returns, 3);
        // "É" and "!" sit on the map's second level or on a spare key: a Shift of
        // their own may come with them, but the line feeds add exactly three.
        int own_shifts = 0;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i)
            if (keys[i].keysym == SHIFT_L && keys[i].press && keys[i + 1].keysym == RETURN) ++own_shifts;
        EXPECT_EQ(own_shifts, mode == LineBreaks::ShiftEnter ? 3 : 0);
        EXPECT_FALSE(shift_down) << "Shift is let go";
    }
}

// The window closes (the process exits) while a typing thread still has
// characters bound: the exit handler puts the map back.
TEST_F(X11Keyboard, ExitInTheMiddleOfARunRestoresTheMapAndCapsLock) {
    // Forked as it stands: re-running the test from the start would start a second recorder.
    ::testing::FLAGS_gtest_death_test_style = "fast";
    set_locked_modifiers(display.get(), LockMask, LockMask);
    const auto recorder = start_recorder();
    ASSERT_TRUE(recorder);
    EXPECT_EXIT(
        {
            // Exits a few characters into the run, with spare keycodes bound.
            const auto sent = std::make_shared<std::atomic<std::size_t>>(0);
            std::thread([sent] { type_quickly(MANY_SCRIPTS, LineBreaks::Enter, sent); }).detach();
            const auto end = std::chrono::steady_clock::now() + 20s;
            while (sent->load() < 3 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
            std::exit(sent->load() >= 3 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    const auto& keys = recorder->wait_for_characters(3, 10s);
    EXPECT_GE(testing::character_presses(keys).size(), 3u) << "the run had started";
    EXPECT_EQ(keyboard_map(display.get()), map_before);
    EXPECT_EQ(locked_modifiers(display.get()) & LockMask, unsigned{LockMask}) << "Caps Lock is on again";
    set_locked_modifiers(display.get(), LockMask, 0);
}

// As keyboard keys, each character the layout in force makes arrives through its
// own key (AltGr levels and dead keys included), nothing is bound to a spare
// keycode, and what the layout lacks is named beforehand and left out.
TEST_F(X11Keyboard, KeysOfTheLayoutInForceTypeWhatItMakesAndNameTheRest) {
    struct Case {
        const char* layout;
        std::string text;
        std::u32string missing;
    };
    const Case cases[] = {
        {"us", "Hi, {x} ~`|\"' 42%\tTab\nnext é€中", U"é€中"},
        {"de", "Grüße: 5 € @ {x} [y] |z| ~ \\ â ^ Ê 中", U"中"},
        {"fr", "été à l'école ç ù € @ ê ^ 😀", U"😀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_EQ(std::system((std::string("setxkbmap -layout ") + c.layout).c_str()), 0);
        const std::vector<KeySym> layout_map = keyboard_map(display.get());
        const auto recorder = start_recorder();
        ASSERT_TRUE(recorder);
        auto keyboard = open_keyboard();
        ASSERT_TRUE(keyboard) << keyboard.error();
        ASSERT_TRUE((*keyboard)->use_method(TypingMethod::Keys));
        EXPECT_EQ((*keyboard)->missing_as_keys(c.text), c.missing);
        std::string expected;
        for (const char32_t ch : decode_utf8(c.text)) {
            if (c.missing.find(ch) != std::u32string::npos) continue;
            expected += encode_utf8(ch);
            if (ch == U'\n') {
                (*keyboard)->press_key(Key::Return);
                (*keyboard)->release_key(Key::Return);
            } else if (ch == U'\t') {
                (*keyboard)->press_key(Key::Tab);
                (*keyboard)->release_key(Key::Tab);
            } else {
                (*keyboard)->type_text(encode_utf8(ch));
            }
        }
        const auto& keys = recorder->wait_for_characters(count_characters(expected), 10s);
        EXPECT_EQ(testing::typed_text(keys), expected);
        EXPECT_EQ(keyboard_map(display.get()), layout_map) << "no keycode was rebound";
        keyboard->reset();
    }
    ASSERT_EQ(std::system("setxkbmap -layout us"), 0);
}

// The program exits in the middle of a key, Shift held: the key comes up again.
TEST_F(X11Keyboard, ExitWithAKeyDownLetsItGo) {
    ::testing::FLAGS_gtest_death_test_style = "fast";
    const KeyCode shift = XKeysymToKeycode(display.get(), XK_Shift_L);
    const auto shift_down = [&] {
        char keys[32] = {};
        XQueryKeymap(display.get(), keys);
        return (keys[shift / 8] & (1 << (shift % 8))) != 0;
    };
    EXPECT_EXIT(
        {
            auto keyboard = open_keyboard();
            if (!keyboard) std::exit(3);
            (*keyboard)->press_key(Key::Shift);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(shift_down());
}

TEST(OpenKeyboard, FailsWithoutADisplay) {
    const auto keyboard = [] {
        const testing::ScopedEnv no_server{"DISPLAY", ":99999"};
        return open_keyboard();
    }();
    ASSERT_FALSE(keyboard.has_value());
    EXPECT_EQ(keyboard.error(), "cannot open the X display \":99999\"");
}

}  // namespace
}  // namespace penwright
