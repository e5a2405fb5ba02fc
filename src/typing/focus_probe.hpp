#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwright {

// A top-level window by identity, never by title. X11: the window id (process
// 0). Windows: the window handle with the id of the process that owns it, so a
// handle that the system hands to a new window of another program differs.
struct WindowIdentity {
    std::uint64_t window = 0;
    std::uint64_t process = 0;
    friend bool operator==(const WindowIdentity&, const WindowIdentity&) = default;
};

// What the user's desktop looks like at one moment, as far as typing cares.
struct DesktopState {
    std::optional<WindowIdentity> focused;  // the top-level window with the keyboard focus
    bool modifier_held = false;             // Shift, Control, Alt, AltGr or Super/Windows held down
};

// Asks the system which window has the keyboard focus and which modifier keys
// are held. A typing run asks before every keystroke, so read() is cheap (one
// round trip to the X server, a few calls on Windows). One object serves one run
// on one thread.
class FocusProbe {
public:
    FocusProbe() = default;
    FocusProbe(const FocusProbe&) = delete;
    FocusProbe& operator=(const FocusProbe&) = delete;
    virtual ~FocusProbe() = default;

    virtual DesktopState read() = 0;
    // Whether the window still exists.
    virtual bool exists(const WindowIdentity& window) = 0;
    // Whether the window is, or frames, the program's own window.
    virtual bool is_own(const WindowIdentity& window) = 0;
    // Whether keys sent from this program reach the window. Windows drops them
    // silently for a program at a higher integrity level (run as administrator);
    // X11 delivers them to every window.
    virtual bool accepts_keys(const WindowIdentity& window) = 0;
    // The window's title as UTF-8, as the system tells it to other programs;
    // empty when it tells none or the window is gone. Asked once per target, so
    // it may take a round trip or two.
    virtual std::string title(const WindowIdentity& window) = 0;
    // The names the system gives the window's program (X11: WM_CLASS, instance
    // then class; Windows: the executable's file name, such as "mstsc.exe"); empty
    // when it tells none. Asked once per target.
    virtual std::vector<std::string> program_names(const WindowIdentity&) { return {}; }
};

// The platform's probe. `own_window` is the program's own top-level window as
// the system names it (X11 window id, Windows HWND), 0 when there is none.
std::expected<std::unique_ptr<FocusProbe>, std::string> open_focus_probe(std::uint64_t own_window);

}  // namespace penwright
