#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "typing/focus_probe.hpp"
#include "typing/keyboard.hpp"

namespace penwright {

// Where the keys for the window that last had the focus go on a wlroots desktop,
// as the focus probe found it at its last look, for the keyboard of the same run.
struct KeyRoute {
    enum class Through {
        Nothing,          // not known: no window had the focus for sure
        Xtest,            // an X11 window (XWayland): the X server's XTEST keys
        VirtualKeyboard,  // one of the desktop's own windows
    };
    Through through = Through::Nothing;
};

// The focus on a wlroots desktop: the active top-level window by the
// foreign-toplevel protocol, and whether it is an X11 window by the X server of
// XWayland when there is one (DISPLAY). `own_window` is the program's own X11
// window (0: none). Fails without a Wayland display that has the protocol.
std::expected<std::unique_ptr<FocusProbe>, std::string> open_wlr_focus_probe(std::uint64_t own_window,
                                                                             std::shared_ptr<KeyRoute> route);

// Keys for a wlroots desktop: through XTEST into X11 windows, through the
// virtual keyboard into the others, as `route` says at each key. Each keyboard
// is opened when first needed, so that a run into an X11 window never makes a
// virtual keyboard (whose keymap the desktop would hand to XWayland as well),
// and a run into a Wayland window never touches the X server's keyboard map.
// A keyboard that fails to open then is named by ready_for_keys, so the run
// ends in words instead of losing its keys. The openers default to the X
// server's (open_keyboard) and the desktop's (open_virtual_keyboard).
using KeyboardOpener = std::function<std::expected<std::unique_ptr<Keyboard>, std::string>()>;
std::unique_ptr<Keyboard> open_wlr_keyboard(std::shared_ptr<KeyRoute> route, KeyboardOpener open_xtest = {},
                                            KeyboardOpener open_virtual = {});

}  // namespace penwright
