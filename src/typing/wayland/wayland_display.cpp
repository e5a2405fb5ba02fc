/*
 * Connects to the display that WAYLAND_DISPLAY names and records the globals it announces, for
 * binding by interface. `read` fills the map through a registry listener and `bind` looks entries
 * up in it. The listener stays registered, so later round trips on the same display still update
 * the map.
 */
#include "typing/wayland/wayland_display.hpp"

#include <algorithm>
#include <cstdlib>

namespace penwright {

std::expected<WaylandDisplayPtr, std::string> connect_wayland_display() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return std::unexpected(std::string("no Wayland display is set"));
    WaylandDisplayPtr display{wl_display_connect(name)};
    if (!display) return std::unexpected("cannot reach the Wayland display \"" + std::string(name) + "\"");
    return display;
}

std::expected<std::unique_ptr<WaylandGlobals>, std::string> WaylandGlobals::read(wl_display* display) {
    std::unique_ptr<WaylandGlobals> globals(new WaylandGlobals);
    globals->registry_ = wl_display_get_registry(display);
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static constexpr wl_registry_listener LISTENER{
        .global =
            [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
                static_cast<WaylandGlobals*>(data)->globals_[interface] = {name, version};
            },
        .global_remove =
            [](void* data, wl_registry*, std::uint32_t name) {
                // A removal gives only the numeric name, while the map is keyed by interface,
                // hence the scan.
                std::erase_if(static_cast<WaylandGlobals*>(data)->globals_,
                              [name](const auto& g) { return g.second.name == name; });
            },
    };
    wl_registry_add_listener(globals->registry_, &LISTENER, globals.get());
    if (wl_display_roundtrip(display) < 0)
        return std::unexpected(std::string("the Wayland display broke the connection"));
    return globals;
}

WaylandGlobals::~WaylandGlobals() {
    if (registry_ != nullptr) wl_registry_destroy(registry_);
}

void* WaylandGlobals::bind(const wl_interface& interface, std::uint32_t max_version) const {
    const auto it = globals_.find(interface.name);
    if (it == globals_.end()) return nullptr;
    // With a maximum of 3, a global offered at 9 is bound at 3 and one offered at 2 at 2.
    return wl_registry_bind(registry_, it->second.name, &interface, std::min(it->second.version, max_version));
}

}  // namespace penwright
