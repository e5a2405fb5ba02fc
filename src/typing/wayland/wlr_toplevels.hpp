#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace penwright {

// The top-level windows of a wlroots desktop as its foreign-toplevel protocol
// (zwlr_foreign_toplevel_manager_v1) lists them, each by a number of this
// object's own that is never given to another window. Wayland tells no other
// program which window has the focus; this protocol, meant for task bars, says
// which window is active, which on these desktops is the one with the focus.
class WlrToplevels {
public:
    // Fails when there is no Wayland display or it lacks the protocol.
    static std::expected<std::unique_ptr<WlrToplevels>, std::string> open();
    WlrToplevels(const WlrToplevels&) = delete;
    WlrToplevels& operator=(const WlrToplevels&) = delete;
    virtual ~WlrToplevels() = default;

    // Takes in what the desktop has said up to now (one round trip). False when
    // the connection is gone; then no window is active and none exists.
    virtual bool refresh() = 0;
    // The active window, if any.
    virtual std::optional<std::uint64_t> active() const = 0;
    // Whether the window has not been closed.
    virtual bool exists(std::uint64_t window) const = 0;
    // The window's title (UTF-8) as of the last refresh; empty when it has none
    // or is gone.
    virtual std::string title(std::uint64_t window) const = 0;
    // The window's app id as of the last refresh: for a Wayland program the name
    // it gives itself (xdg_toplevel.set_app_id, often its desktop file's name),
    // for an X11 one sway's copy of its WM_CLASS class. Empty when it has none or
    // is gone.
    virtual std::string app_id(std::uint64_t window) const = 0;

protected:
    WlrToplevels() = default;
};

}  // namespace penwright
