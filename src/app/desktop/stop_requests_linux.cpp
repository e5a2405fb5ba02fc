/*
 * Joins the two ways to stop a run on Linux, a stop key and a socket, and implements the
 * command-line side that talks to that socket. The window's process polls through
 * LinuxStopRequests, while a second process goes through answer_stop_command and prints what it
 * learned.
 */
#include "app/desktop/stop_requests.hpp"

#include <cstdio>
#include <expected>
#include <string>

#include "app/desktop/stop_socket.hpp"
#include "common/log.hpp"

namespace penwright {
namespace {

// The stop key, and the socket `penwright --stop` reaches, for a desktop
// shortcut where no stop key can be taken.
class LinuxStopRequests final : public StopRequests {
public:
    LinuxStopRequests(std::unique_ptr<StopKey> key, std::expected<StopSocket, std::string> socket)
        : key_(std::move(key)), socket_(std::move(socket)) {
        // A missing socket is not fatal: requested() then returns false and the stop key still
        // works.
        if (!socket_) log().warn("penwright --stop will not reach this window: {}", socket_.error());
    }

    StopKey& key() override { return *key_; }
    bool requested(bool running) override { return socket_ && socket_->take_requests(running); }

private:
    std::unique_ptr<StopKey> key_;
    std::expected<StopSocket, std::string> socket_;
};

}  // namespace

std::unique_ptr<StopRequests> open_stop_requests(const TypingRoute& route) {
    return std::make_unique<LinuxStopRequests>(open_stop_key(route.way_in), open_stop_socket());
}

std::optional<int> answer_stop_command(std::string_view argument) {
    // No value means the argument was not meant for this function; 0 covers both a stopped run and
    // an idle instance, 1 a failed request.
    if (argument != "--stop") return std::nullopt;
    const auto outcome = request_stop();
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().c_str());
        return 1;
    }
    std::puts(*outcome == StopOutcome::Stopped ? "Stopped the run." : "No run was under way.");
    return 0;
}

}  // namespace penwright
