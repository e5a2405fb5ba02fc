#pragma once

// A Wayland display connection and the globals it offers, released by their
// owners. For the Wayland files only.

#include <wayland-client.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>

namespace penwright {

struct WaylandDisplayCloser {
    void operator()(wl_display* d) const { wl_display_disconnect(d); }
};
using WaylandDisplayPtr = std::unique_ptr<wl_display, WaylandDisplayCloser>;

// A protocol object that is destroyed with `destroy` (the generated
// <interface>_destroy), which also sends the destructor request where the
// protocol has one.
template <typename T, void (*destroy)(T*)>
struct WaylandDestroyer {
    void operator()(T* p) const { destroy(p); }
};
template <typename T, void (*destroy)(T*)>
using WaylandPtr = std::unique_ptr<T, WaylandDestroyer<T, destroy>>;

// The display named by WAYLAND_DISPLAY, or why it cannot be reached. Never
// falls back to the default name: without WAYLAND_DISPLAY the program is not
// a client of a Wayland desktop, whatever sockets lie around.
std::expected<WaylandDisplayPtr, std::string> connect_wayland_display();

// The globals a display offers, by interface name, as the first round trip
// lists them. Lives no longer than its display.
class WaylandGlobals {
public:
    static std::expected<std::unique_ptr<WaylandGlobals>, std::string> read(wl_display* display);
    WaylandGlobals(const WaylandGlobals&) = delete;
    WaylandGlobals& operator=(const WaylandGlobals&) = delete;
    ~WaylandGlobals();

    bool offers(const std::string& interface) const { return globals_.contains(interface); }
    // The global bound at the highest version both sides know; null when it is
    // not offered.
    void* bind(const wl_interface& interface, std::uint32_t max_version) const;

private:
    struct Global {
        std::uint32_t name = 0;
        std::uint32_t version = 0;
    };
    WaylandGlobals() = default;

    wl_registry* registry_ = nullptr;
    std::map<std::string, Global> globals_;
};

}  // namespace penwright
