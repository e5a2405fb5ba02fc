#pragma once

// Keys of the keyboard sent through SendInput, and the record of those this
// process holds down, so that none stays down after it.

#include <windows.h>

#include <mutex>
#include <vector>

namespace penwright {

// A key as the keyboard sends it: the virtual key that programs read, with the
// scan code (set 1, E0 prefix as `extended`) that remote-desktop clients and
// virtual machines pass on.
struct KeyboardKey {
    WORD virtual_key = 0;
    WORD scan_code = 0;
    bool extended = false;
    friend bool operator==(const KeyboardKey&, const KeyboardKey&) = default;
};

// The keys down now, across the keyboards of the process. A key goes down and
// up through here; should the program exit while one is down (the typing thread
// runs detached), an exit handler lets it go, or the system would go on counting
// it as held (a Ctrl held is every later key a shortcut). An exit handler takes
// no argument, so this one record is not owned by an object that uses it; it is
// never destroyed, as a typing thread may still run while the process exits.
class HeldKeys {
public:
    static HeldKeys& instance();

    // Sends the key down; false when the system took no event (another desktop,
    // input blocked) or the program is exiting.
    bool press(const KeyboardKey& key);
    // Sends the key up, unless the exit handler has let it go already.
    void release(const KeyboardKey& key);

private:
    HeldKeys() = default;
    static void release_all();

    std::mutex mutex_;
    bool exiting_ = false;
    std::vector<KeyboardKey> down_;
};

}  // namespace penwright
