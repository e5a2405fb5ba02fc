// The X11 focus probe's window titles, read from windows of the test's own
// under Xvfb, with their name properties set as programs of every age set them.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
// After GoogleTest, whose names the X headers' macros (None, Bool) would clobber.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "common/x11_display.hpp"
#include "typing/focus_probe.hpp"

namespace penwright {
namespace {

// A name property as a program sets it: its name, type and bytes.
struct Name {
    const char* property;
    const char* type;
    std::string bytes;
};

Window create_window(Display* d, Window parent) { return XCreateSimpleWindow(d, parent, 0, 0, 10, 10, 0, 0, 0); }

void set_name(Display* d, Window w, const Name& name) {
    XChangeProperty(d, w, XInternAtom(d, name.property, False), XInternAtom(d, name.type, False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.bytes.data()), static_cast<int>(name.bytes.size()));
}

// The WM_STATE a window manager puts on the client windows it manages.
void set_managed(Display* d, Window w) {
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    const long state[2] = {1 /* NormalState */, 0};
    XChangeProperty(d, w, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
}

TEST(X11FocusProbe, TitleIsTheWindowsNameInUtf8) {
    const DisplayPtr display{XOpenDisplay(nullptr)};
    ASSERT_NE(display, nullptr) << "no X display";
    Display* d = display.get();
    const Window root = DefaultRootWindow(d);
    // The probe interns no atom it does not find: these exist before it opens.
    for (const char* atom : {"_NET_WM_NAME", "UTF8_STRING", "COMPOUND_TEXT", "WM_STATE"}) XInternAtom(d, atom, False);
    XSync(d, False);
    auto probe = open_focus_probe(0);
    ASSERT_TRUE(probe) << probe.error();

    const struct {
        const char* name;
        std::vector<Name> names;
        std::string title;
    } cases[] = {
        {"_NET_WM_NAME before WM_NAME",
         {{"_NET_WM_NAME", "UTF8_STRING", "Entwurf – Grüße"}, {"WM_NAME", "STRING", "Entwurf"}},
         "Entwurf – Grüße"},
        {"WM_NAME in Latin-1",
         {{"WM_NAME", "STRING",
           "Gr\xfc\xdf"
           "e, caf\xe9"}},
         "Grüße, café"},
        {"WM_NAME as compound text in ASCII", {{"WM_NAME", "COMPOUND_TEXT", "Notes"}}, "Notes"},
        {"WM_NAME as compound text switched to another encoding",
         {{"WM_NAME", "COMPOUND_TEXT",
           "\x1b-AGr\xfc\xdf"
           "e"}},
         ""},
        {"no name", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Window w = create_window(d, root);
        for (const Name& name : c.names) set_name(d, w, name);
        XSync(d, False);
        EXPECT_EQ((*probe)->title({w, 0}), c.title);
        XDestroyWindow(d, w);
    }

    // A window manager's frame, with a window of its own between it and the
    // client: the title is the client's, the window with WM_STATE.
    const Window frame = create_window(d, root);
    const Window inner = create_window(d, frame);
    const Window decoration = create_window(d, inner);
    const Window client = create_window(d, inner);
    set_name(d, decoration, {"WM_NAME", "STRING", "close button"});
    set_name(d, client, {"_NET_WM_NAME", "UTF8_STRING", "Entwurf – Grüße"});
    set_managed(d, client);
    XSync(d, False);
    EXPECT_EQ((*probe)->title({frame, 0}), "Entwurf – Grüße");

    XDestroyWindow(d, frame);
    XSync(d, False);
    EXPECT_EQ((*probe)->title({frame, 0}), "") << "a window that is gone has no title";
}

}  // namespace
}  // namespace penwright
