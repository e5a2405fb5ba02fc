#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace penwright::testing {

// An HTTP server on 127.0.0.1 for answers no real server gives: for each script,
// in turn, it takes one connection, reads one request, then plays the script's
// writes and pauses, then either closes the connection or holds it open, silent,
// until the server is destroyed.
class ScriptedServer {
public:
    struct Step {
        std::string bytes;
        std::chrono::milliseconds pause_after{0};
    };
    enum class AtEnd { Close, HoldOpen };

    using Script = std::vector<Step>;

    ScriptedServer(Script script, AtEnd at_end) : ScriptedServer(at_end, std::vector<Script>{std::move(script)}) {}
    // One script per connection, in turn.
    ScriptedServer(AtEnd at_end, std::vector<Script> scripts);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string base_url() const;
    // The first request as read, head and body, once it has arrived.
    std::string received() const;
    // Every request so far, and when each had arrived.
    std::vector<std::string> requests() const;
    std::vector<std::chrono::steady_clock::time_point> arrivals() const;

private:
    void serve();
    bool serve_one(const Script& script);           // false when told to stop
    bool pause(std::chrono::milliseconds d) const;  // false when told to stop

    std::vector<Script> scripts_;
    AtEnd at_end_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int unused_port();

}  // namespace penwright::testing
