#include "typing/typing_route.hpp"

#include <cstdlib>
#include <string_view>

#include "common/log.hpp"
#include "typing/portal/portal_session.hpp"
#include "typing/wayland/wayland_display.hpp"
#include "typing/wayland/wlr_typing.hpp"

namespace penwright {
namespace {

// A Wayland desktop session: the program's X11 keys reach only X11 windows.
// Without WAYLAND_DISPLAY the program cannot reach the desktop's own windows.
bool wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (type != nullptr && std::string_view(type) == "wayland") || (display != nullptr && *display != '\0');
}

WayIn find_way_in() {
    if (!wayland_session()) return WayIn::SystemKeys;
    const auto display = connect_wayland_display();
    if (!display) {
        log().warn("Wayland session, but {}.", display.error());
        return WayIn::XwaylandOnly;
    }
    const auto globals = WaylandGlobals::read(display->get());
    if (!globals) return WayIn::XwaylandOnly;
    if ((*globals)->offers("wl_seat") && (*globals)->offers("zwp_virtual_keyboard_manager_v1") &&
        (*globals)->offers("zwlr_foreign_toplevel_manager_v1"))
        return WayIn::VirtualKeyboard;
    // GNOME and KDE let keys in only through their remote-desktop portal, whose
    // sessions each run asks for (the route's consent).
    if (remote_desktop_portal_offered()) return WayIn::RemoteDesktopPortal;
    return WayIn::XwaylandOnly;
}

}  // namespace

TypingEnvironment system_typing_environment(std::uint64_t own_window, WayIn way) {
    if (way == WayIn::VirtualKeyboard) {
        // The keyboard and the probe share which way the keys of the window in
        // front go: the virtual keyboard, or XTEST for an X11 program.
        auto route = std::make_shared<KeyRoute>();
        return paced_typing_environment({
            .open_keyboard = [route]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
                return open_wlr_keyboard(route);
            },
            .open_focus_probe = [own_window, route] { return open_wlr_focus_probe(own_window, route); },
        });
    }
    // Every other way's runs without a desktop's consent go through the X server:
    // into every window on X11, into X11 programs on a Wayland desktop.
    return paced_typing_environment({
        .open_keyboard = [] { return open_keyboard(); },
        .open_focus_probe = [own_window] { return open_focus_probe(own_window); },
    });
}

TypingRoute find_typing_route(std::shared_ptr<const std::atomic<bool>> own_focused) {
    TypingRoute route;
    route.way_in = find_way_in();
    log().info("Typing through: {}", way_in_name(route.way_in));
    route.abilities = abilities_of(route.way_in);
    route.system_keys = check_typing_available();
    if (route.abilities.asks_consent) route.consent = portal_consent(std::move(own_focused));
    route.environment = [way = route.way_in](std::uint64_t own_window) {
        return system_typing_environment(own_window, way);
    };
    return route;
}

}  // namespace penwright
