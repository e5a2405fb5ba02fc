/*
 * Reads and messages X windows through Xlib. Each free function opens its own display connection
 * and closes it on return, while a TitleWatch keeps one open, since the server reports property
 * changes to the connection that selected them. wait_for takes change times from that connection
 * and reads the title through window_title. window_title and window_pixel swap Xlib's error
 * handler, which the whole process shares, and put the previous one back.
 */
#include "x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <memory>

namespace penwright::testing {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window that is gone reads as empty

}  // namespace

unsigned long focused_window() {
    const DisplayPtr d{XOpenDisplay(nullptr)};
    if (!d) return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d.get(), &focus, &revert);
    // None is already 0, so just PointerRoot needs mapping.
    return focus == PointerRoot ? 0 : focus;
}

std::string window_title(unsigned long window) {
    const DisplayPtr d{XOpenDisplay(nullptr)};
    if (!d) return {};
    // Xlib's default handler would end the process on a BadWindow error.
    const auto previous = XSetErrorHandler(ignore_errors);
    std::string title;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom utf8 = XInternAtom(d.get(), "UTF8_STRING", False);
    const Atom net_wm_name = XInternAtom(d.get(), "_NET_WM_NAME", False);
    for (const Atom name : {net_wm_name, static_cast<Atom>(XA_WM_NAME)}) {
        // The length counts 32-bit units, so at most 1024 * 4 = 4096 bytes are read; with format
        // 8, count is in bytes.
        if (XGetWindowProperty(d.get(), window, name, 0, 1024, False, name == net_wm_name ? utf8 : AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data != nullptr && format == 8) {
            title.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
            break;
        }
        if (data != nullptr) XFree(data);
        data = nullptr;
    }
    // Brings in outstanding errors while ignore_errors is still installed.
    XSync(d.get(), False);
    XSetErrorHandler(previous);
    return title;
}

std::optional<std::uint32_t> window_pixel(unsigned long window, int x, int y) {
    const DisplayPtr d{XOpenDisplay(nullptr)};
    if (!d) return std::nullopt;
    const auto previous = XSetErrorHandler(ignore_errors);
    XImage* image = XGetImage(d.get(), window, x, y, 1, 1, AllPlanes, ZPixmap);
    XSync(d.get(), False);
    XSetErrorHandler(previous);
    if (image == nullptr) return std::nullopt;
    // Keeps the low 24 bits: 0xFF336699 gives 0x336699.
    const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

struct TitleWatch::Connection {
    DisplayPtr display;
    Window window = None;
    Atom net_wm_name = None;
};

TitleWatch::TitleWatch(unsigned long window) : c_(std::make_unique<Connection>()) {
    c_->display.reset(XOpenDisplay(nullptr));
    if (!c_->display) return;
    c_->window = window;
    c_->net_wm_name = XInternAtom(c_->display.get(), "_NET_WM_NAME", False);
    XSelectInput(c_->display.get(), window, PropertyChangeMask);
    // The server must have handled the selection before the constructor returns, or a title change
    // made right afterwards by another client could go unreported.
    XSync(c_->display.get(), False);
}

// Defined here because unique_ptr needs the complete Connection to delete it.
TitleWatch::~TitleWatch() = default;

std::optional<std::uint32_t> TitleWatch::wait_for(const std::string& title, std::chrono::milliseconds timeout) {
    Display* d = c_->display.get();
    if (d == nullptr) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<std::uint32_t> last_change;
    // After a round trip every change made so far is in the queue.
    const auto take_changes = [&] {
        XSync(d, False);
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == PropertyNotify && e.xproperty.atom == c_->net_wm_name)
                last_change = static_cast<std::uint32_t>(e.xproperty.time);
        }
    };
    for (;;) {
        take_changes();
        // A title that matched from the start is not enough: without a change seen since
        // construction there is no time to return.
        if (last_change && window_title(c_->window) == title) {
            take_changes();  // a change between the read and now would be the one that set it
            return last_change;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Whole milliseconds only, so 0.4 ms left counts as expired. Checking after the title
        // means a zero timeout still gets one try.
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        // Any server data wakes this early; the next pass decides whether the title changed.
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

bool request_window_close(unsigned long window) {
    const DisplayPtr d{XOpenDisplay(nullptr)};
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d.get(), window, False, NoEventMask, &e) != 0;
    // XSendEvent only buffers the request; this writes it out.
    XFlush(d.get());
    return sent;
}

}  // namespace penwright::testing
