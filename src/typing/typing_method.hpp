#pragma once

namespace penwright {

// How a run sends each character.
enum class TypingMethod {
    Characters,  // any Unicode character as itself, whatever the keyboard layout
    Keys,        // the key of the user's layout that makes it, with the modifiers its level needs
};

// The user's choice: Automatic takes keyboard keys for the windows of remote
// desktops and virtual machines, which pass keys on but not characters, and
// characters everywhere else.
enum class TypingMethodChoice {
    Automatic,
    Characters,
    Keys,
};

}  // namespace penwright
