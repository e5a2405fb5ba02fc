#include "app/system_hooks.hpp"

#include <malloc.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "common/io_error.hpp"
#include "common/log.hpp"

extern char** environ;

namespace penwright {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Starts `argv[0]` from the search path without a shell and reaps it in the
// background, so no zombie is left behind. Returns the errno of a failed start.
int spawn_and_forget(const char* const argv[]) {
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) return rc;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

}  // namespace

bool check_keyboard_permission() {
    // The GUI thread asks every frame: keep one connection once it is made.
    static DisplayPtr display;
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') return false;
        display.reset(XOpenDisplay(nullptr));
        if (!display) return false;
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor) == True;
}

void open_permission_settings() {
    // X11 lets any client send keystrokes; there is no settings page to open.
    log().error("Failed to open System Settings: {}",
                "this system has no keyboard permission settings; none are needed");
}

void open_url(const std::string& url) {
    const char* const argv[] = {"xdg-open", url.c_str(), nullptr};
    if (const int rc = spawn_and_forget(argv); rc != 0)
        log().error("Failed to open {}: {}", url, io_error_from_code(rc).text());
}

void return_freed_memory() { malloc_trim(0); }

}  // namespace penwright
