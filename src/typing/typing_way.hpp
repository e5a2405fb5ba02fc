#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "typing/focus_probe.hpp"
#include "typing/keyboard.hpp"

namespace penwright {

// How a run's keys reach the windows of this desktop session. On a Wayland
// desktop, X11 programs (through XWayland) still take keys through XTEST, as on
// X11; the way differs for the desktop's own windows.
enum class TypingWay {
    SystemKeys,       // the system's keys into every window: XTEST on X11, SendInput on Windows
    VirtualKeyboard,  // Wayland (wlroots): the desktop's virtual keyboard, which names the active window
    Portal,           // Wayland (GNOME, KDE): the remote-desktop portal
    XwaylandOnly,     // Wayland, neither offered: no program may type into the desktop's own windows
};

constexpr const char* typing_way_name(TypingWay way) {
    switch (way) {
        case TypingWay::SystemKeys: return "system keys";
        case TypingWay::VirtualKeyboard: return "virtual keyboard";
        case TypingWay::Portal: return "remote-desktop portal";
        case TypingWay::XwaylandOnly: return "X11 windows only";
    }
    return "";
}

// The way this session offers now (Linux: asks the Wayland desktop which
// protocols it has). Cheap enough for the GUI thread at start.
TypingWay find_typing_way();

// One run's keyboard and focus probe. They are opened by the run's thread,
// which finds the way when it opens the first of them; on a Wayland desktop
// they share which way the keys of the window being typed into go.
struct TypingDevices {
    std::function<std::expected<std::unique_ptr<Keyboard>, std::string>()> open_keyboard;
    std::function<std::expected<std::unique_ptr<FocusProbe>, std::string>()> open_focus_probe;
};

// `own_window` is the program's own top-level window as the system names it
// (X11 window id, Windows HWND), 0 when there is none.
TypingDevices system_typing_devices(std::uint64_t own_window);

}  // namespace penwright
