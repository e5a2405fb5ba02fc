#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <winsock2.h>

namespace penwright::testing {

// A one-connection HTTP server on 127.0.0.1 over Winsock: it reads one whole
// request and keeps it, then plays a script of writes and pauses and closes the
// connection, or, when the script ends in a pause, holds it open and silent.
class LoopbackServer {
public:
    struct Step {
        std::string bytes;
        std::chrono::milliseconds pause_after{0};
    };

    explicit LoopbackServer(std::vector<Step> script);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string base_url() const;
    // The request's bytes as they came over the wire: head and body.
    std::string request() const;

    // A complete HTTP/1.1 response with a Content-Length.
    static std::string response(int status, const std::string& content_type, const std::string& body);

private:
    void serve();
    bool pause(std::chrono::milliseconds d) const;  // false once told to stop

    std::vector<Step> script_;
    SOCKET listener_ = INVALID_SOCKET;
    HANDLE stop_ = nullptr;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int unused_port();

}  // namespace penwright::testing
