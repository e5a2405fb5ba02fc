// A small X client that records the key events its window receives: the target
// window of the keystroke-injection tests, the end-to-end test and the benchmark.
//
//   x_recorder [--stall-every N --stall-ms MS] [--title TEXT]
//
// It maps a window, gives it the input focus and prints "ready <window id>" once
// it is in front (under a window manager: once the manager names it active), or
// "not in front <window id>" and exits if it is not within 10 s.
// Its WM_NAME is "x_recorder"; --title names it TEXT (UTF-8) in _NET_WM_NAME,
// as toolkits name their windows. Then it prints one line per key event:
//
//   press <server time ms> <keysym, hex> <modifier 0|1> <text as hex UTF-8 bytes, or ->
//   release <server time ms> <keysym, hex> <modifier 0|1> -
//
// The text is what Xutf8LookupString gives, as a toolkit would see it. Like real
// toolkits it calls XRefreshKeyboardMapping on MappingNotify. With --stall-every
// it stops reading events for MS milliseconds after every N key presses, as a busy
// application does, so keycodes are resolved late. Commands on standard input:
// "focus" takes the focus again and answers "focused" once in front ("not in front"
// if not within 10 s); end of input ends it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Options {
    int stall_every = 0;
    int stall_ms = 0;
    std::string title;
};

bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return false;
        if (arg == "--stall-every")
            o.stall_every = std::atoi(argv[++i]);
        else if (arg == "--stall-ms")
            o.stall_ms = std::atoi(argv[++i]);
        else if (arg == "--title")
            o.title = argv[++i];
        else
            return false;
    }
    return true;
}

std::string hex(std::string_view bytes) {
    if (bytes.empty()) return "-";
    std::string out;
    char buf[3];
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

void give_focus(Display* dpy, Window w) {
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
}

// A window named by a property of the root window; None without it.
Window root_window_property(Display* dpy, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = None;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False), 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 1)
        w = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return w;
}

// Under a window manager (XWayland's, on the sway desktop) a window is the one
// in front only once the manager names it active on the root window, which is
// what the program's focus probe reads there; without one the input focus
// alone counts. Waits for that, handing other events to `other`, for up to 10 s.
template <class OtherEvent>
bool wait_until_in_front(Display* dpy, Window w, OtherEvent other) {
    // A window manager says on the root window that it runs.
    if (root_window_property(dpy, "_NET_SUPPORTING_WM_CHECK") == None) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (root_window_property(dpy, "_NET_ACTIVE_WINDOW") != w) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            other(ev);
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
    return true;
}

class Recorder {
public:
    explicit Recorder(XIC ic) : ic_(ic) {}

    void handle(XEvent& ev, const Options& o) {
        if (XFilterEvent(&ev, None)) return;
        switch (ev.type) {
            case MappingNotify: XRefreshKeyboardMapping(&ev.xmapping); break;
            case KeyPress: {
                record_press(ev.xkey);
                ++presses_;
                if (o.stall_every > 0 && presses_ % o.stall_every == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(o.stall_ms));
                break;
            }
            case KeyRelease: {
                KeySym sym = NoSymbol;
                char buf[64];
                XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
                std::printf("release %lu %lx %d -\n", ev.xkey.time, sym, IsModifierKey(sym) ? 1 : 0);
                break;
            }
            default: break;
        }
        std::fflush(stdout);
    }

private:
    void record_press(XKeyEvent& key) {
        char buf[64];
        KeySym sym = NoSymbol;
        int len = 0;
        if (ic_ != nullptr) {
            Status status = 0;
            len = Xutf8LookupString(ic_, &key, buf, sizeof buf - 1, &sym, &status);
            if (status != XLookupChars && status != XLookupBoth) len = 0;
            if (status != XLookupKeySym && status != XLookupBoth) sym = NoSymbol;
        } else {
            len = XLookupString(&key, buf, sizeof buf - 1, &sym, nullptr);
        }
        std::printf("press %lu %lx %d %s\n", key.time, sym, IsModifierKey(sym) ? 1 : 0,
                    hex(std::string_view(buf, static_cast<std::size_t>(len))).c_str());
    }

    XIC ic_;
    long presses_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: x_recorder [--stall-every N --stall-ms MS] [--title TEXT]\n");
        return 2;
    }
    // Xutf8LookupString needs a locale whose characters it can return.
    const char* locale = std::setlocale(LC_CTYPE, "");
    if (locale == nullptr || (std::strstr(locale, "UTF-8") == nullptr && std::strstr(locale, "utf8") == nullptr))
        std::setlocale(LC_CTYPE, "C.UTF-8");

    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "x_recorder: cannot open display\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    const Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 400, 200, 0, BlackPixel(dpy, screen),
                                         WhitePixel(dpy, screen));
    XStoreName(dpy, w, "x_recorder");
    if (!options.title.empty())
        XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(options.title.data()),
                        static_cast<int>(options.title.size()));
    XSelectInput(dpy, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);

    XIM im = nullptr;
    XIC ic = nullptr;
    if (XSupportsLocale()) {
        XSetLocaleModifiers("@im=none");
        im = XOpenIM(dpy, nullptr, nullptr, nullptr);
        if (im != nullptr)
            ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow, w,
                           nullptr);
    }
    if (ic != nullptr) XSetICFocus(ic);

    XMapWindow(dpy, w);
    for (XEvent ev;;) {
        XNextEvent(dpy, &ev);
        if (ev.type == MapNotify && ev.xmap.window == w) break;
    }
    Recorder recorder(ic);
    const auto record = [&](XEvent& ev) { recorder.handle(ev, options); };
    give_focus(dpy, w);
    XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);  // wakes the waits below
    if (!wait_until_in_front(dpy, w, record)) {
        std::printf("not in front %lu\n", w);
        std::fflush(stdout);
        return 1;
    }
    std::printf("ready %lu\n", w);
    std::fflush(stdout);

    std::string input;
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            recorder.handle(ev, options);
        }
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0) break;
            input.append(buf, static_cast<std::size_t>(got));
            for (std::size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
                if (input.compare(0, nl, "focus") == 0) {
                    give_focus(dpy, w);
                    std::printf(wait_until_in_front(dpy, w, record) ? "focused\n" : "not in front\n");
                    std::fflush(stdout);
                }
            }
        }
    }
    if (ic != nullptr) XDestroyIC(ic);
    if (im != nullptr) XCloseIM(im);
    XCloseDisplay(dpy);
    return 0;
}
