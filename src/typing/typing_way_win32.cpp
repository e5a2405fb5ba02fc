/*
 * Gives every run the system's own keys, with no session to query first.
 */
#include "typing/typing_way.hpp"

namespace penwright {

TypingWay find_typing_way() { return TypingWay::SystemKeys; }

TypingDevices system_typing_devices(std::uint64_t own_window) {
    // Nothing opens until the run calls these; only the probe needs `own_window`, held by copy.
    return {
        .open_keyboard = [] { return open_keyboard(); },
        .open_focus_probe = [own_window] { return open_focus_probe(own_window); },
    };
}

}  // namespace penwright
