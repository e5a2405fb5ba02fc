#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "app/desktop/stop_key.hpp"
#include "typing/typing_route.hpp"

namespace penwright {

// Every way to stop a run from outside Penwright's window, on this system: the
// stop key (Esc grabbed on X11, RegisterHotKey on Windows, the desktop's
// shortcut on Wayland), and where the system has it, a second instance started
// as `penwright --stop` (a socket on Linux). One per window, on the GUI thread.
class StopRequests {
public:
    StopRequests() = default;
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
    virtual ~StopRequests() = default;

    // The stop key, taken while a run is in progress (watch_stop_key).
    virtual StopKey& key() = 0;
    // Answers the requests from other instances that came since the last frame;
    // `running` is whether a run is under way. True when one of them asked to
    // stop it.
    virtual bool requested(bool running) = 0;
};

// This system's, for a session whose keys take `route`.
std::unique_ptr<StopRequests> open_stop_requests(const TypingRoute& route);

// The command-line end: when `argument` asks the running instance to stop its
// run (`--stop`, where the system has it), does so and gives the exit status.
std::optional<int> answer_stop_command(std::string_view argument);

}  // namespace penwright
