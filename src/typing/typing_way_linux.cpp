#include "typing/typing_way.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/log.hpp"
#include "typing/portal_session.hpp"
#include "typing/wayland_display.hpp"
#include "typing/wlr_typing.hpp"

namespace penwright {
namespace {

// A Wayland desktop session: the program's X11 keys reach only X11 windows.
// Without WAYLAND_DISPLAY the program cannot reach the desktop's own windows.
bool wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (type != nullptr && std::string_view(type) == "wayland") || (display != nullptr && *display != '\0');
}

// How the keys of one run go: found by the run's thread when it opens the first
// of its devices.
class RunDevices {
public:
    explicit RunDevices(std::uint64_t own_window) : own_window_(own_window) {}

    std::expected<std::unique_ptr<Keyboard>, std::string> open_keyboard() {
        switch (way()) {
            case TypingWay::VirtualKeyboard: return open_wlr_keyboard(route_);
            // A portal run types with the keyboard of its own session (the app's
            // portal way); a run here has none, so X11 windows only, as where the
            // desktop offers no way at all.
            case TypingWay::Portal:
            case TypingWay::XwaylandOnly:
            case TypingWay::SystemKeys: break;
        }
        return penwright::open_keyboard();
    }

    std::expected<std::unique_ptr<FocusProbe>, std::string> open_focus_probe() {
        switch (way()) {
            case TypingWay::VirtualKeyboard: return open_wlr_focus_probe(own_window_, route_);
            case TypingWay::Portal:
            case TypingWay::XwaylandOnly:
            case TypingWay::SystemKeys: break;
        }
        return penwright::open_focus_probe(own_window_);
    }

private:
    TypingWay way() {
        if (!way_) {
            way_ = find_typing_way();
            log().info("Typing through: {}", typing_way_name(*way_));
        }
        return *way_;
    }

    std::uint64_t own_window_;
    std::optional<TypingWay> way_;
    std::shared_ptr<KeyRoute> route_ = std::make_shared<KeyRoute>();
};

}  // namespace

TypingWay find_typing_way() {
    if (!wayland_session()) return TypingWay::SystemKeys;
    const auto display = connect_wayland_display();
    if (!display) {
        log().warn("Wayland session, but {}.", display.error());
        return TypingWay::XwaylandOnly;
    }
    const auto globals = WaylandGlobals::read(display->get());
    if (!globals) return TypingWay::XwaylandOnly;
    if ((*globals)->offers("wl_seat") && (*globals)->offers("zwp_virtual_keyboard_manager_v1") &&
        (*globals)->offers("zwlr_foreign_toplevel_manager_v1"))
        return TypingWay::VirtualKeyboard;
    // GNOME and KDE let keys in only through their remote-desktop portal, whose
    // sessions the run opens itself (the app's portal way).
    if (remote_desktop_portal_offered()) return TypingWay::Portal;
    return TypingWay::XwaylandOnly;
}

TypingDevices system_typing_devices(std::uint64_t own_window) {
    auto run = std::make_shared<RunDevices>(own_window);
    return {
        .open_keyboard = [run] { return run->open_keyboard(); },
        .open_focus_probe = [run] { return run->open_focus_probe(); },
    };
}

}  // namespace penwright
