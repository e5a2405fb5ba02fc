#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "typing/portal/portal_layout.hpp"

namespace penwright {
namespace {

constexpr std::chrono::seconds KEYBOARD_WAIT{3};

struct DisplayCloser {
    void operator()(wl_display* d) const { wl_display_disconnect(d); }
};
struct ContextUnref {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

// What the listeners collect: the seat, its keyboard and the keymap as text.
struct Listening {
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::string keymap;
    bool keymap_seen = false;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* l = static_cast<Listening*>(data);
    if (l->seat == nullptr && std::string_view(interface) == wl_seat_interface.name)
        l->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener REGISTRY_LISTENER{on_global, on_global_remove};

void on_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto* l = static_cast<Listening*>(data);
    l->keymap_seen = true;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // The text ends with a NUL that the size counts.
            l->keymap.assign(static_cast<const char*>(map), size > 0 ? size - 1 : 0);
            ::munmap(map, size);
        }
    }
    ::close(fd);
}
void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener KEYBOARD_LISTENER{on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info};

void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* l = static_cast<Listening*>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && l->keyboard == nullptr) {
        l->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(l->keyboard, &KEYBOARD_LISTENER, l);
    }
}
void on_name(void*, wl_seat*, const char*) {}
const wl_seat_listener SEAT_LISTENER{on_capabilities, on_name};

}  // namespace

std::expected<KeysymSet, std::string> read_desktop_keysyms() {
    const std::unique_ptr<wl_display, DisplayCloser> display{wl_display_connect(nullptr)};
    if (!display) return std::unexpected(std::string("cannot connect to the Wayland desktop"));
    Listening l;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &l);
    wl_display_roundtrip(display.get());
    if (l.seat == nullptr) return std::unexpected(std::string("the Wayland desktop has no seat"));
    wl_seat_add_listener(l.seat, &SEAT_LISTENER, &l);
    // Capabilities, then the keyboard's keymap, each one round trip later. A seat
    // may gain its keyboard a moment late: a headless desktop has one only once a
    // remote-desktop session has made its virtual keyboard.
    const auto give_up = std::chrono::steady_clock::now() + KEYBOARD_WAIT;
    while (!l.keymap_seen && wl_display_roundtrip(display.get()) >= 0) {
        if (l.keyboard != nullptr && wl_display_roundtrip(display.get()) >= 0 && l.keymap_seen) break;
        if (std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (l.keyboard != nullptr) wl_keyboard_destroy(l.keyboard);
    wl_seat_destroy(l.seat);
    wl_registry_destroy(registry);
    if (l.keymap.empty()) return std::unexpected(std::string("the Wayland desktop gave no keyboard layout"));

    const std::unique_ptr<xkb_context, ContextUnref> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    if (!context) return std::unexpected(std::string("cannot read keyboard layouts (xkbcommon)"));
    const std::unique_ptr<xkb_keymap, KeymapUnref> keymap{xkb_keymap_new_from_string(
        context.get(), l.keymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)};
    if (!keymap) return std::unexpected(std::string("the desktop's keyboard layout could not be read"));
    KeysymSet keysyms;
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap.get());
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap.get()); key <= last; ++key) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap.get(), key);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap.get(), key, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int n = xkb_keymap_key_get_syms_by_level(keymap.get(), key, layout, level, &syms);
                for (int i = 0; i < n; ++i) keysyms.insert(syms[i]);
            }
        }
    }
    return keysyms;
}

}  // namespace penwright
