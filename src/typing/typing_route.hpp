#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "typing/desktop_consent.hpp"
#include "typing/focus_probe.hpp"
#include "typing/keyboard.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {

// The way a run's keys reach the windows of this desktop session. On a Wayland
// desktop, X11 programs (through XWayland) still take keys through XTEST, as on
// X11; the way differs for the desktop's own windows.
enum class WayIn {
    SystemKeys,           // the system's keys into every window: XTEST on X11, SendInput on Windows
    VirtualKeyboard,      // Wayland (wlroots): the desktop's virtual keyboard, which names the active window
    RemoteDesktopPortal,  // Wayland (GNOME, KDE): the remote-desktop portal, once the user allows it
    XwaylandOnly,         // Wayland, neither offered: no program may type into the desktop's own windows
};

constexpr const char* way_in_name(WayIn way) {
    switch (way) {
        case WayIn::SystemKeys: return "system keys";
        case WayIn::VirtualKeyboard: return "virtual keyboard";
        case WayIn::RemoteDesktopPortal: return "remote-desktop portal";
        case WayIn::XwaylandOnly: return "X11 windows only";
    }
    return "";
}

// Which characters a way can type.
enum class CharacterReach {
    Any,         // every Unicode character
    LayoutOnly,  // only those the desktop's keyboard layout makes; the rest are named before the first key
};
// What the check before every key knows of the window in front.
enum class FocusCheck {
    NamesWindow,    // which window it is: typing goes into one window only
    OwnWindowOnly,  // only whether it is Penwright's own: the user keeps the target in front
};
// Where a modifier the user holds is seen, and typing pauses for it.
enum class ModifierCheck {
    Everywhere,
    X11WindowsOnly,  // the X server tells it; the Wayland desktop does not
    Nowhere,
};
// Where the stop key reaches a run.
enum class StopKeyReach {
    Everywhere,             // grabbed from every window
    X11AndDesktopShortcut,  // Esc in X11 programs, and the desktop's shortcut where it offers the portal for it
};

// What a way can do, for the screens' words and the run's steps.
struct WayAbilities {
    CharacterReach characters = CharacterReach::Any;
    FocusCheck focus = FocusCheck::NamesWindow;
    ModifierCheck modifiers = ModifierCheck::Everywhere;
    StopKeyReach stop_key = StopKeyReach::Everywhere;
    bool asks_consent = false;  // the desktop asks the user before the first key
};

constexpr WayAbilities abilities_of(WayIn way) {
    switch (way) {
        case WayIn::SystemKeys: return {};
        case WayIn::VirtualKeyboard:
            return {CharacterReach::Any, FocusCheck::NamesWindow, ModifierCheck::X11WindowsOnly,
                    StopKeyReach::X11AndDesktopShortcut, false};
        case WayIn::RemoteDesktopPortal:
            return {CharacterReach::LayoutOnly, FocusCheck::OwnWindowOnly, ModifierCheck::Nowhere,
                    StopKeyReach::X11AndDesktopShortcut, true};
        case WayIn::XwaylandOnly:
            return {CharacterReach::Any, FocusCheck::NamesWindow, ModifierCheck::Everywhere,
                    StopKeyReach::X11AndDesktopShortcut, false};
    }
    return {};
}

// A run's typing environment on this system, with its keys taking `way` (which
// must need no consent).
TypingEnvironment system_typing_environment(std::uint64_t own_window, WayIn way);

// How keys reach other windows in this session, decided once at start and again
// only when the desktop may have changed (the user asks to check again, or a run
// found no keyboard). The status rows, the run and the screens all read it.
struct TypingRoute {
    WayIn way_in = WayIn::SystemKeys;
    WayAbilities abilities{};
    // Whether the system's own keys can be sent (XTEST on X11 and for X11
    // programs on Wayland, SendInput on Windows), or why not.
    std::expected<void, std::string> system_keys{};
    // Set where the desktop asks the user before the first key: a run asks it
    // first and types through what it grants.
    std::optional<DesktopConsent> consent{};
    // What a run that needs no consent types with, given the program's own window
    // (X11 window id, Windows HWND, 0: none). A test hands in its own.
    std::function<TypingEnvironment(std::uint64_t own_window)> environment = [](std::uint64_t own_window) {
        return system_typing_environment(own_window, WayIn::SystemKeys);
    };
};

// This session's route. `own_focused` is kept by the window (whether Penwright's
// own window has the focus): a route that cannot tell windows apart types only
// while it has not. Cheap enough for the GUI thread at start (on Linux it asks
// the Wayland desktop which protocols it has).
TypingRoute find_typing_route(std::shared_ptr<const std::atomic<bool>> own_focused);

}  // namespace penwright
