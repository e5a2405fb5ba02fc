#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace penwright::testing {

// A request as it came over the wire.
struct ReceivedRequest {
    std::string method;
    std::string target;  // as sent: a path, or the whole address when sent to a proxy
    std::vector<std::pair<std::string, std::string>> headers;  // in order; values without surrounding blanks
    std::string body;
    std::string wire;  // every byte read, head and body
    std::chrono::steady_clock::time_point arrived;

    // The first header of this name, in any case, if it was sent.
    std::optional<std::string> header(std::string_view name) const;
};

// Bytes to send, then a pause. A pause ends early when the client goes away.
struct Step {
    std::string bytes;
    std::chrono::milliseconds pause_after{0};
};
// What one connection gets after its request, step by step; then the connection
// is closed. A last pause of HOLD_OPEN keeps it open and silent instead, until the
// client gives up or the server is destroyed.
using Reply = std::vector<Step>;
inline constexpr std::chrono::milliseconds HOLD_OPEN = std::chrono::hours(1);

using Responder = std::function<Reply(const ReceivedRequest&)>;

// An HTTP/1.1 server on 127.0.0.1 that answers as scripted, well-formed or not:
// slow heads, bodies that stall or break off, any bytes at all. It serves one
// connection at a time: reads one whole request (head, then a Content-Length
// body), records it, plays its reply. Runs on POSIX sockets and on Winsock.
class LoopbackServer {
public:
    // The n-th request gets replies[n]; later ones get the last reply again.
    explicit LoopbackServer(std::vector<Reply> replies);
    // Each request gets what `responder` makes of it, on the server's thread.
    // Port 0 takes a free one. Throws std::runtime_error when it cannot listen.
    LoopbackServer(Responder responder, int port);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Every request so far, in the order they came.
    std::vector<ReceivedRequest> requests() const;

private:
    void serve();
    void serve_connection(std::uintptr_t connection);
    bool pause(std::uintptr_t connection, std::chrono::milliseconds d) const;  // false: client gone or stopping

    Responder responder_;
    std::uintptr_t listener_ = 0;  // a socket, as the system names it
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int unused_port();

}  // namespace penwright::testing
