#include "typing/typing_route.hpp"

namespace penwright {

TypingEnvironment system_typing_environment(std::uint64_t own_window, WayIn) {
    return paced_typing_environment({
        .open_keyboard = [] { return open_keyboard(); },
        .open_focus_probe = [own_window] { return open_focus_probe(own_window); },
    });
}

// SendInput reaches every window of the desktop the program runs on.
TypingRoute find_typing_route(std::shared_ptr<const std::atomic<bool>>) {
    TypingRoute route;
    route.system_keys = check_typing_available();
    route.environment = [](std::uint64_t own_window) {
        return system_typing_environment(own_window, WayIn::SystemKeys);
    };
    return route;
}

}  // namespace penwright
