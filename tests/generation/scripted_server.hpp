#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace penwright::testing {

// A one-connection HTTP server on 127.0.0.1 for answers no real server gives: it
// reads one request, then plays a script of writes and pauses, then either closes
// the connection or holds it open, silent, until the server is destroyed.
class ScriptedServer {
public:
    struct Step {
        std::string bytes;
        std::chrono::milliseconds pause_after{0};
    };
    enum class AtEnd { Close, HoldOpen };

    ScriptedServer(std::vector<Step> script, AtEnd at_end);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string base_url() const;
    // The request as read, head and body, once it has arrived.
    std::string received() const;

private:
    void serve();
    bool pause(std::chrono::milliseconds d) const;  // false when told to stop

    std::vector<Step> script_;
    AtEnd at_end_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int unused_port();

}  // namespace penwright::testing
