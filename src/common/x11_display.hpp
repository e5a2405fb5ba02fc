#pragma once

// An Xlib display connection that closes itself. For the X11 files only.

#include <X11/Xlib.h>

#include <memory>

namespace penwright {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

}  // namespace penwright
