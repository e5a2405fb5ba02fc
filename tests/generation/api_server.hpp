#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace penwright::testing {

// A real HTTP server on 127.0.0.1 that answers every POST with one fixed response
// and records what came over the wire.
class ApiServer {
public:
    struct Answer {
        int status = 200;
        std::string content_type = "application/json";
        std::string body;
    };
    struct Received {
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
    };

    explicit ApiServer(Answer answer) : answer_(std::move(answer)) {
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                const std::lock_guard lock{mutex_};
                received_.push_back({req.method, req.path, req.headers, req.body});
            }
            res.status = answer_.status;
            res.set_content(answer_.body, answer_.content_type.c_str());
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() does nothing to a server that has not started listening yet.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ApiServer() {
        server_.stop();
        thread_.join();
    }
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Received> received() const {
        const std::lock_guard lock{mutex_};
        return received_;
    }

private:
    Answer answer_;
    httplib::Server server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};

}  // namespace penwright::testing
