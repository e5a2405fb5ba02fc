#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "typing/typing_method.hpp"

namespace penwright {

// The only named keys the program ever sends. Shift is pressed only around
// Return, for a line break that does not send a chat.
enum class Key { Tab, Return, Space, Shift };

// How long type_text holds each character's key down.
inline constexpr std::chrono::milliseconds KEY_HOLD{20};

// Keystrokes to whichever window has the keyboard focus. One object serves one
// typing run on one thread. Whatever it changes to make a character typeable
// (on X11, spare keycodes bound to characters) it undoes when destroyed, and,
// should the program exit before that, from an exit handler.
// A keystroke the system does not deliver is lost; only a keyboard that opens
// its device late (ready_for_keys) says when it has none.
class Keyboard {
public:
    Keyboard() = default;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    virtual ~Keyboard() = default;

    virtual void press_key(Key key) = 0;
    virtual void release_key(Key key) = 0;
    // Each character of the UTF-8 text as itself, whatever the keyboard layout:
    // key down, KEY_HOLD, key up.
    virtual void type_text(std::string_view text) = 0;
    // Does whatever type_text would do for the text before its first key goes
    // down (on X11, binding a spare keycode, which may wait), so that a check
    // made right before type_text is still true when the key goes down.
    virtual void prepare_text(std::string_view) {}
    // Whether keys can go to the window that has the focus now, or why not, in
    // words. A keyboard that opens a device per kind of window (on a wlroots
    // desktop) opens it here, when it is first needed, and may fail then.
    virtual std::expected<void, std::string> ready_for_keys() { return {}; }
    // Switches how type_text sends characters from now on; false, and Characters
    // still in force, where this keyboard cannot send keys of the user's layout.
    // With Keys, type_text presses for each character the key of the layout in
    // force for the window in front (dead key and base where the layout composes
    // it so), with the modifiers its level needs, each released within the
    // character's keystroke; a character the layout cannot make is left out.
    // Named keys (press_key) go as the layout's keys either way.
    virtual bool use_method(TypingMethod method) { return method == TypingMethod::Characters; }
    // The distinct characters of the UTF-8 text, in the order they first appear,
    // that Keys cannot make with the layout in force for the window in front now.
    // Line breaks, tabs and spaces always can.
    virtual std::u32string missing_as_keys(std::string_view) { return {}; }
};

// The platform's keyboard, or why there is none (Linux: no X display, or one
// without the XTEST extension).
std::expected<std::unique_ptr<Keyboard>, std::string> open_keyboard();

// Whether open_keyboard can succeed now, or why not, in words (X11: the display
// opens and has the XTEST extension; Windows: always). Keeps no connection.
std::expected<void, std::string> check_typing_available();

}  // namespace penwright
