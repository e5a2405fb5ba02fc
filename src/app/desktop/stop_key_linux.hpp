#pragma once

#include <memory>

#include "app/desktop/stop_key.hpp"

namespace penwright {

// Escape grabbed on the X server (on a Wayland desktop, XWayland's: it then
// stops runs only while an X11 program has the focus).
std::unique_ptr<StopKey> open_x11_stop_key();

// The stop key of a Wayland session: `x11` for X11 programs, and, where the
// desktop offers the GlobalShortcuts portal, a shortcut (Escape unless the user
// chose another key in the desktop's settings) bound while a run is in progress
// and released after it. The desktop may ask once whether to allow the shortcut:
// that question is put when the program starts, never during a run.
std::unique_ptr<StopKey> open_wayland_stop_key(std::unique_ptr<StopKey> x11);

}  // namespace penwright
