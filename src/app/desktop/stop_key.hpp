#pragma once

#include <memory>
#include <string>

#include "typing/typing_route.hpp"

namespace penwright {

// Escape, taken from every window while a run is in progress so that it stops
// the run wherever the user is, and never reaches the window being typed into.
// Lives on the GUI thread, whose event loop delivers the key's presses.
class StopKey {
public:
    StopKey() = default;
    StopKey(const StopKey&) = delete;
    StopKey& operator=(const StopKey&) = delete;
    virtual ~StopKey() = default;

    // Takes the key from all other programs; false when one of them holds it.
    virtual bool take() = 0;
    // Gives the key back (nothing when it is not taken).
    virtual void release() = 0;
    // Whether the key was pressed since the last call.
    virtual bool pressed() = 0;
    // What the screen says beside STOP while the key is taken; it may change
    // during a run as the desktop answers.
    virtual std::string hint() const = 0;
};

inline constexpr const char* PRESS_ESC_HINT = "Press Esc to stop.";

// The platform's stop key for a session whose keys take `way`. Where it cannot
// work at all (no X display) it is one whose take() always fails.
std::unique_ptr<StopKey> open_stop_key(WayIn way = WayIn::SystemKeys);

}  // namespace penwright
