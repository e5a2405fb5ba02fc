#pragma once

// XCB connections and replies that free themselves. For the X11 files only.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace penwright {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

}  // namespace penwright
