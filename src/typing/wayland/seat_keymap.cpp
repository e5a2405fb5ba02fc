/*
 * Collects the keymap text of a seat's keyboard by following the seat's events. A capability event
 * makes the seat listener ask for the keyboard, whose own listener then stores each keymap in the
 * shared `Listening` struct that the accessors read. Both steps run only while the display's
 * events are dispatched, so a caller needs two round trips after construction.
 * `read_desktop_keymap` does this on a connection of its own and retries for a limited time.
 */
#include "typing/wayland/seat_keymap.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "typing/desktop_keymap.hpp"
#include "typing/wayland/wayland_display.hpp"

namespace penwright {

struct SeatKeymap::Listening {
    wl_keyboard* keyboard = nullptr;
    std::size_t received = 0;
    std::string text;
};

namespace {

// Counts the keymap before looking at it and drops the previous text, so one in another format, or
// one that cannot be mapped, leaves a raised count with empty text. The descriptor belongs to the
// receiver and is closed on every path.
void on_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto* l = static_cast<SeatKeymap::Listening*>(data);
    ++l->received;
    l->text.clear();
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // The text ends with a NUL that the size counts.
            l->text.assign(static_cast<const char*>(map), size - 1);
            ::munmap(map, size);
        }
    }
    ::close(fd);
}
// The handlers with empty bodies must exist: libwayland aborts when an event arrives whose
// listener entry is null.
void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
constexpr wl_keyboard_listener KEYBOARD_LISTENER{on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info};

void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* l = static_cast<SeatKeymap::Listening*>(data);
    // Capabilities can be announced again; the null check keeps one keyboard, and so one keymap
    // listener, per object.
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && l->keyboard == nullptr) {
        l->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(l->keyboard, &KEYBOARD_LISTENER, l);
    }
}
void on_name(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener SEAT_LISTENER{on_capabilities, on_name};

constexpr std::chrono::seconds KEYBOARD_WAIT{3};

}  // namespace

SeatKeymap::SeatKeymap(wl_seat* seat) : listening_(std::make_unique<Listening>()) {
    wl_seat_add_listener(seat, &SEAT_LISTENER, listening_.get());
}

// The keyboard goes before `listening_` is freed, since its listener holds a pointer into that
// struct.
SeatKeymap::~SeatKeymap() {
    wl_keyboard* keyboard = listening_->keyboard;
    if (keyboard == nullptr) return;
    // Released, the desktop stops sending keymaps (each one a descriptor) to it.
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        // A keyboard takes its version from the seat it came from. Below version 3 there is no
        // release request, and destroying only drops the client's side.
        wl_keyboard_release(keyboard);
    } else {
        wl_keyboard_destroy(keyboard);
    }
}

bool SeatKeymap::has_keyboard() const { return listening_->keyboard != nullptr; }
std::size_t SeatKeymap::received() const { return listening_->received; }
const std::string& SeatKeymap::text() const { return listening_->text; }

std::expected<std::string, std::string> read_desktop_keymap() {
    auto display = connect_wayland_display();
    if (!display) return std::unexpected(std::move(display.error()));
    auto globals = WaylandGlobals::read(display->get());
    if (!globals) return std::unexpected(std::move(globals.error()));
    using SeatPtr = WaylandPtr<wl_seat, wl_seat_destroy>;
    const SeatPtr seat{static_cast<wl_seat*>((*globals)->bind(wl_seat_interface, WL_KEYBOARD_RELEASE_SINCE_VERSION))};
    if (!seat) return std::unexpected(std::string("the Wayland desktop has no seat"));
    const SeatKeymap keymap(seat.get());
    // Capabilities, then the keyboard's keymap, each one round trip later. A seat
    // may gain its keyboard a moment late: a headless desktop has one only once a
    // remote-desktop session has made its virtual keyboard.
    const auto give_up = std::chrono::steady_clock::now() + KEYBOARD_WAIT;
    // In a pass the first round trip brings the capabilities and sends the keyboard request, the
    // second brings the keymap. The deadline is checked after them, so even a slow desktop gets
    // one full pass. An unusable keymap also ends the loop, as `received` counts it, and the empty
    // text then becomes the error below.
    while (keymap.received() == 0 && wl_display_roundtrip(display->get()) >= 0) {
        if (keymap.has_keyboard() && wl_display_roundtrip(display->get()) >= 0 && keymap.received() > 0) break;
        if (std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (keymap.text().empty()) return std::unexpected(std::string("the Wayland desktop gave no keyboard layout"));
    return keymap.text();
}

}  // namespace penwright
