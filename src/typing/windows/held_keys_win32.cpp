#include "typing/windows/held_keys_win32.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace penwright {
namespace {

// The virtual key and the scan code both: programs read the one and remote
// clients the other. Not KEYEVENTF_SCANCODE, which has the system derive the
// virtual key from the scan code with its own active layout (Wine derives none).
bool send_key(const KeyboardKey& key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.virtual_key;
    input.ki.wScan = key.scan_code;
    input.ki.dwFlags = (key.extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
    return ::SendInput(1, &input, sizeof input) == 1;
}

}  // namespace

HeldKeys& HeldKeys::instance() {
    static HeldKeys* const keys = [] {
        auto* k = new HeldKeys;
        std::atexit(&HeldKeys::release_all);
        return k;
    }();
    return *keys;
}

bool HeldKeys::press(const KeyboardKey& key) {
    std::lock_guard lock(mutex_);
    if (exiting_ || !send_key(key, false)) return false;
    down_.push_back(key);
    return true;
}

void HeldKeys::release(const KeyboardKey& key) {
    std::lock_guard lock(mutex_);
    if (exiting_) return;
    send_key(key, true);
    if (const auto it = std::ranges::find(down_, key); it != down_.end()) down_.erase(it);
}

void HeldKeys::release_all() {
    HeldKeys& keys = instance();
    std::lock_guard lock(keys.mutex_);
    keys.exiting_ = true;
    for (auto it = keys.down_.rbegin(); it != keys.down_.rend(); ++it) send_key(*it, true);
    keys.down_.clear();
}

}  // namespace penwright
