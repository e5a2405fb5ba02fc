#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "typing/typing_route.hpp"

namespace penwright {

// What the screens say about typing on this system: how Penwright sends its
// keys and what that needs, what to do when it cannot, and the status line.
struct TypingNotes {
    std::string_view how;                     // the welcome screen's explanation
    std::string_view limit;                   // where keys do not arrive even so; may be empty
    std::span<const std::string_view> fixes;  // steps while typing is not available
    std::string_view ready;                   // the status line while typing is available
    std::string_view unavailable;             // the status line when not, before the reason
    bool check_again;                         // whether the answer can change while the program runs
};

const TypingNotes& typing_notes();

// The status row that says which way a run's keys take, where that is not simply
// the system's own (Wayland sessions); nothing otherwise.
struct WayInRow {
    bool ok;
    std::string_view text;
};
inline std::optional<WayInRow> way_in_row(WayIn way) {
    switch (way) {
        case WayIn::SystemKeys: return std::nullopt;
        case WayIn::VirtualKeyboard:
            return WayInRow{true,
                            "Wayland desktop: Penwright types through the desktop's virtual keyboard, and into "
                            "X11 programs through XTEST."};
        case WayIn::RemoteDesktopPortal:
            return WayInRow{true,
                            "Wayland desktop: Penwright types through the desktop's remote-desktop portal, "
                            "which asks you to allow it when a run starts."};
        case WayIn::XwaylandOnly: break;
    }
    return WayInRow{false,
                    "Wayland desktop: it lets no program type into its windows. Penwright can type only into "
                    "X11 programs (XWayland)."};
}

// The status line for the result of check_typing_available(). In a Wayland
// session the way row above it says how keys reach the desktop's own windows,
// so the line says only what the X server adds: keys into X11 programs.
inline std::string typing_status_line(const std::expected<void, std::string>& available,
                                      WayIn way = WayIn::SystemKeys) {
    if (way != WayIn::SystemKeys) {
        if (available) return "X11 programs: XTEST ready.";
        return "X11 programs: Penwright cannot type into them: " + available.error() + ".";
    }
    const TypingNotes& notes = typing_notes();
    if (available) return std::string(notes.ready);
    return std::string(notes.unavailable) + available.error() + ".";
}

}  // namespace penwright
