/*
 * Serves one scripted HTTP exchange on a thread of its own. The constructor opens the listener and
 * starts the thread, which accepts one connection, reads until the request is complete, stores it
 * under the mutex and then plays the steps. The destructor sets the stop event, which both the
 * socket waits and the pauses watch, and joins the thread before it closes the handles that thread
 * uses.
 */
#include "loopback_server.hpp"

#include <ws2tcpip.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace penwright::testing {

namespace {

struct Winsock {
    Winsock() {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup");
    }
    ~Winsock() { ::WSACleanup(); }
};

// Started on the first call and kept until the program exits, so that several servers share one
// startup.
const Winsock& winsock() {
    static const Winsock instance;
    return instance;
}

SOCKET listen_on_loopback(int& port) {
    winsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it took.
    addr.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 4) != 0) {
        ::closesocket(s);
        throw std::runtime_error("bind/listen");
    }
    int len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return s;
}

std::size_t content_length(std::string_view head) {
    for (const char* name : {"Content-Length:", "content-length:"}) {
        if (const auto at = head.find(name); at != std::string_view::npos) {
            // strtoul skips the space after the colon and stops at the first character that is no
            // digit, such as the CR that ends the line.
            return std::strtoul(head.data() + at + std::string_view{name}.size(), nullptr, 10);
        }
    }
    return 0;
}

// With the blank line found at 60 and a length of 5, the request is whole from 60 + 4 + 5 = 69
// bytes on. Without a length header the head alone is enough.
bool complete(const std::string& request) {
    const auto head_end = request.find("\r\n\r\n");
    return head_end != std::string::npos &&
           request.size() >= head_end + 4 + content_length(std::string_view{request}.substr(0, head_end));
}

}  // namespace

LoopbackServer::LoopbackServer(std::vector<Step> script) : script_(std::move(script)) {
    listener_ = listen_on_loopback(port_);
    // Manual reset: once set, the event stays set for every later wait.
    stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Last, since serve() uses the listener and the event at once.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    ::SetEvent(stop_);
    thread_.join();
    ::closesocket(listener_);
    ::CloseHandle(stop_);
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackServer::request() const {
    const std::lock_guard lock{mutex_};
    return request_;
}

std::string LoopbackServer::response(int status, const std::string& content_type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Type: " + content_type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool LoopbackServer::pause(std::chrono::milliseconds d) const {
    return ::WaitForSingleObject(stop_, static_cast<DWORD>(d.count())) == WAIT_TIMEOUT;
}

void LoopbackServer::serve() {
    // Waits in short slices so that the destructor is never kept waiting long.
    const auto readable = [this](SOCKET s) {
        while (::WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s, &set);
            timeval slice{0, 20'000};
            const int n = ::select(0, &set, nullptr, nullptr, &slice);
            // 0 is a slice that ran out, so the stop event is looked at again; a negative result
            // is an error and ends the wait.
            if (n != 0) return n > 0;
        }
        return false;
    };
    if (!readable(listener_)) return;
    const SOCKET conn = ::accept(listener_, nullptr, nullptr);
    if (conn == INVALID_SOCKET) return;

    std::string request;
    char buffer[4096];
    while (!complete(request) && readable(conn)) {
        const int n = ::recv(conn, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    {
        // Stored before the first step is sent, so a client that has received any of the response
        // finds request() filled.
        const std::lock_guard lock{mutex_};
        request_ = request;
    }
    for (const Step& step : script_) {
        if (!step.bytes.empty() && ::send(conn, step.bytes.data(), static_cast<int>(step.bytes.size()), 0) < 0) break;
        if (step.pause_after.count() > 0 && !pause(step.pause_after)) break;
    }
    ::closesocket(conn);
}

int unused_port() {
    int port = 0;
    ::closesocket(listen_on_loopback(port));
    return port;
}

}  // namespace penwright::testing
