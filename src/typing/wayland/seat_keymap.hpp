#pragma once

// The keymap a Wayland desktop hands its clients on a seat's keyboard. For the
// Wayland files only.

#include <wayland-client.h>

#include <cstddef>
#include <memory>
#include <string>

namespace penwright {

// Listens to a seat's keyboard for its keymap: the desktop sends one when a
// client first asks for the keyboard (if the seat has one in use) and again
// whenever the seat's keyboard changes, to another device or another layout.
// Nothing arrives but through the display's round trips.
class SeatKeymap {
public:
    // Takes the seat's events: `seat` must have no listener of its own and must
    // outlive this object.
    explicit SeatKeymap(wl_seat* seat);
    SeatKeymap(const SeatKeymap&) = delete;
    SeatKeymap& operator=(const SeatKeymap&) = delete;
    ~SeatKeymap();

    // Whether the seat has said it has a keyboard (and so it was asked for).
    bool has_keyboard() const;
    // How many keymaps have arrived, and the XKB text of the last one (empty
    // when there was none, or it was not XKB text).
    std::size_t received() const;
    const std::string& text() const;

    struct Listening;  // what the listeners fill in, at an address that stays put

private:
    std::unique_ptr<Listening> listening_;
};

}  // namespace penwright
