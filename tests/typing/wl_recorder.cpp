// A small Wayland client that records the key events its window receives: the
// target window of the typing tests on a wlroots desktop (sway).
//
//   wl_recorder <app id> [<title>]
//
// It shows a window (an XDG toplevel with the given app id, titled <title> or
// else its app id) and prints
// "ready 0" once it is on the screen and active (a new window takes the focus). Then it prints one line per key
// event, in x_recorder's format (x_recorder_process.hpp reads both):
//
//   press <event time ms> <keysym, hex> <modifier 0|1> <text as hex UTF-8 bytes, or ->
//   release <event time ms> <keysym, hex> <modifier 0|1> -
//
// The keysym and text come from the keymap the desktop sent last, read with
// xkbcommon and the modifier state the desktop sends, and dead keys compose with
// the next key by the en_US.UTF-8 compose table, as toolkits do: a dead key's
// press has no text, the next one the accented letter. It also prints "keymap"
// for every keymap it gets after "ready", followed by "layout <name>" when the
// keymap names its first layout ("German"), and "focus in"/"focus out"
// as the desktop marks the window active or not. Commands on standard input:
// "focus" asks sway (swaymsg) to focus the window and answers "focused" once the
// window is active; end of input ends it.
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "xdg-shell-client-protocol.h"

extern char** environ;

namespace {

constexpr int WIDTH = 320, HEIGHT = 200;

std::string hex(std::string_view bytes) {
    if (bytes.empty()) return "-";
    std::string out;
    char buf[3];
    for (const char byte : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(byte));
        out += buf;
    }
    return out;
}

bool is_modifier(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_ISO_Level3_Shift ||
           sym == XKB_KEY_Mode_switch;
}

struct Recorder {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* wm_base = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    wl_keyboard* keyboard = nullptr;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_compose_state* compose = nullptr;  // null without a compose table
    std::string app_id;
    bool configured = false;
    bool focused = false;
    bool ready_said = false;
    bool focus_asked = false;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A line that is not a key event, once "ready" has gone out (the first line).
void note(const Recorder& r, const std::string& line) {
    if (r.ready_said) say(line);
}

void maybe_ready(Recorder& r) {
    if (!r.ready_said && r.configured && r.focused) {
        r.ready_said = true;
        say("ready 0");
    }
}

wl_buffer* white_buffer(wl_shm* shm) {
    const int stride = WIDTH * 4, size = stride * HEIGHT;
    const int fd = memfd_create("wl_recorder", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* data = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    std::memset(data, 0xff, static_cast<std::size_t>(size));
    munmap(data, static_cast<std::size_t>(size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, WIDTH, HEIGHT, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void on_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto& r = *static_cast<Recorder*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) return;
    xkb_keymap* keymap =
        xkb_keymap_new_from_buffer(r.xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap == nullptr) {
        note(r, "keymap unreadable");
        return;
    }
    if (r.state != nullptr) xkb_state_unref(r.state);
    if (r.keymap != nullptr) xkb_keymap_unref(r.keymap);
    r.keymap = keymap;
    r.state = xkb_state_new(keymap);
    if (r.compose != nullptr) xkb_compose_state_reset(r.compose);
    note(r, "keymap");
    if (const char* name = xkb_keymap_layout_get_name(keymap, 0); name != nullptr && *name != '\0')
        note(r, std::string("layout ") + name);
}

// The text of a key press after the compose state has seen its keysym.
std::string composed_text(Recorder& r, xkb_keycode_t code, xkb_keysym_t sym) {
    char buf[64] = {};
    if (r.compose == nullptr || xkb_compose_state_feed(r.compose, sym) == XKB_COMPOSE_FEED_IGNORED) {
        xkb_state_key_get_utf8(r.state, code, buf, sizeof buf);
        return buf;
    }
    switch (xkb_compose_state_get_status(r.compose)) {
        case XKB_COMPOSE_COMPOSING: return {};
        case XKB_COMPOSE_COMPOSED:
            xkb_compose_state_get_utf8(r.compose, buf, sizeof buf);
            xkb_compose_state_reset(r.compose);
            return buf;
        case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(r.compose); return {};
        case XKB_COMPOSE_NOTHING: break;
    }
    xkb_state_key_get_utf8(r.state, code, buf, sizeof buf);
    return buf;
}

void on_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void on_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

void on_key(void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t key, uint32_t key_state) {
    auto& r = *static_cast<Recorder*>(data);
    if (r.state == nullptr) return;
    const xkb_keycode_t code = key + 8;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(r.state, code);
    const bool press = key_state == WL_KEYBOARD_KEY_STATE_PRESSED;
    const std::string text = press ? composed_text(r, code, sym) : std::string{};
    char line[256];
    std::snprintf(line, sizeof line, "%s %u %x %d %s", press ? "press" : "release", time, sym, is_modifier(sym) ? 1 : 0,
                  hex(text).c_str());
    say(line);
}

void on_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                  uint32_t group) {
    auto& r = *static_cast<Recorder*>(data);
    if (r.state != nullptr) xkb_state_update_mask(r.state, depressed, latched, locked, 0, 0, group);
}

void on_repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}

constexpr wl_keyboard_listener KEYBOARD_LISTENER{on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info};

void on_capabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto& r = *static_cast<Recorder*>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && r.keyboard == nullptr) {
        r.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(r.keyboard, &KEYBOARD_LISTENER, &r);
    }
}

void on_seat_name(void*, wl_seat*, const char*) {}

constexpr wl_seat_listener SEAT_LISTENER{on_capabilities, on_seat_name};

void on_ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }

constexpr xdg_wm_base_listener WM_BASE_LISTENER{on_ping};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& r = *static_cast<Recorder*>(data);
    const std::string_view i = interface;
    if (i == wl_compositor_interface.name) {
        r.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (i == wl_shm_interface.name) {
        r.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (i == wl_seat_interface.name && r.seat == nullptr) {
        r.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
        wl_seat_add_listener(r.seat, &SEAT_LISTENER, &r);
    } else if (i == xdg_wm_base_interface.name) {
        r.wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(r.wm_base, &WM_BASE_LISTENER, &r);
    }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener REGISTRY_LISTENER{on_global, on_global_remove};

void on_surface_configure(void* data, xdg_surface* surface, uint32_t serial) {
    auto& r = *static_cast<Recorder*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (r.buffer == nullptr) r.buffer = white_buffer(r.shm);
    wl_surface_attach(r.surface, r.buffer, 0, 0);
    wl_surface_damage(r.surface, 0, 0, WIDTH, HEIGHT);
    wl_surface_commit(r.surface);
    r.configured = true;
    maybe_ready(r);
}

constexpr xdg_surface_listener SURFACE_LISTENER{on_surface_configure};

// The desktop marks the window with the keyboard focus active; a seat without a
// keyboard (a headless desktop before any virtual keyboard) sends no enter events.
void on_toplevel_configure(void* data, xdg_toplevel*, int32_t, int32_t, wl_array* states) {
    auto& r = *static_cast<Recorder*>(data);
    bool active = false;
    const auto* values = static_cast<const uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
        active |= values[i] == XDG_TOPLEVEL_STATE_ACTIVATED;
    if (active == r.focused) return;
    r.focused = active;
    note(r, active ? "focus in" : "focus out");
    maybe_ready(r);
    if (active && r.focus_asked) {
        r.focus_asked = false;
        say("focused");
    }
}
void on_toplevel_close(void*, xdg_toplevel*) {}
void on_toplevel_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void on_toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}

constexpr xdg_toplevel_listener TOPLEVEL_LISTENER{on_toplevel_configure, on_toplevel_close, on_toplevel_bounds,
                                                  on_toplevel_capabilities};

// Asks sway to focus the window with our app id; the answer is keyboard enter.
void ask_focus(Recorder& r) {
    const std::string criteria = "[app_id=\"" + r.app_id + "\"]";
    const char* argv[] = {"swaymsg", "-q", criteria.c_str(), "focus", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
    if (r.focused) {
        r.focus_asked = false;
        say("focused");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: wl_recorder <app id> [<title>]\n", stderr);
        return 2;
    }
    Recorder r;
    r.app_id = argv[1];
    r.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_compose_table* compose_table =
        xkb_compose_table_new_from_locale(r.xkb, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (compose_table != nullptr) {
        r.compose = xkb_compose_state_new(compose_table, XKB_COMPOSE_STATE_NO_FLAGS);
        xkb_compose_table_unref(compose_table);
    }
    r.display = wl_display_connect(nullptr);
    if (r.display == nullptr) {
        std::fputs("wl_recorder: no Wayland display\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(r.display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &r);
    wl_display_roundtrip(r.display);
    if (r.compositor == nullptr || r.shm == nullptr || r.wm_base == nullptr || r.seat == nullptr) {
        std::fputs("wl_recorder: the desktop lacks a global it needs\n", stderr);
        return 1;
    }
    r.surface = wl_compositor_create_surface(r.compositor);
    xdg_surface* xdg = xdg_wm_base_get_xdg_surface(r.wm_base, r.surface);
    xdg_surface_add_listener(xdg, &SURFACE_LISTENER, &r);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    xdg_toplevel_add_listener(toplevel, &TOPLEVEL_LISTENER, &r);
    xdg_toplevel_set_app_id(toplevel, r.app_id.c_str());
    xdg_toplevel_set_title(toplevel, argc == 3 ? argv[2] : r.app_id.c_str());
    wl_surface_commit(r.surface);

    std::string input;
    for (;;) {
        while (wl_display_prepare_read(r.display) != 0) wl_display_dispatch_pending(r.display);
        wl_display_flush(r.display);
        pollfd fds[2] = {{wl_display_get_fd(r.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(r.display);
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            if (wl_display_read_events(r.display) < 0) return 1;
        } else {
            wl_display_cancel_read(r.display);
        }
        if (wl_display_dispatch_pending(r.display) < 0) return 1;
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) return 1;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buf[256];
            const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0) break;
            input.append(buf, static_cast<std::size_t>(got));
            for (std::size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
                if (input.substr(0, nl) != "focus") continue;
                r.focus_asked = true;
                ask_focus(r);
            }
        }
    }
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(xdg);
    wl_surface_destroy(r.surface);
    if (r.buffer != nullptr) wl_buffer_destroy(r.buffer);
    if (r.keyboard != nullptr) wl_keyboard_release(r.keyboard);
    wl_seat_release(r.seat);
    xdg_wm_base_destroy(r.wm_base);
    wl_shm_destroy(r.shm);
    wl_compositor_destroy(r.compositor);
    wl_registry_destroy(registry);
    wl_display_flush(r.display);
    wl_display_disconnect(r.display);
    if (r.state != nullptr) xkb_state_unref(r.state);
    if (r.keymap != nullptr) xkb_keymap_unref(r.keymap);
    if (r.compose != nullptr) xkb_compose_state_unref(r.compose);
    xkb_context_unref(r.xkb);
    return 0;
}
