#include "app/system_hooks.hpp"

#include <malloc.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "common/io_error.hpp"
#include "common/log.hpp"
#include "common/x11_display.hpp"

extern char** environ;

namespace penwright {

namespace {

// Starts `argv[0]` from the search path without a shell and reaps it in the
// background, so no zombie is left behind. Returns the errno of a failed start.
int spawn_and_forget(const char* const argv[]) {
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) return rc;
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& e) {
        // The program did start; it is only left unreaped until Penwright exits.
        log().warn("Cannot wait for {}: {}", argv[0], e.what());
    }
    return 0;
}

}  // namespace

bool check_keyboard_permission() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    const DisplayPtr display{XOpenDisplay(nullptr)};
    if (!display) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor) == True;
}

bool wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (type != nullptr && std::string_view(type) == "wayland") || (display != nullptr && *display != '\0');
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
