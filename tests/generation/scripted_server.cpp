/*
 * Plays prepared answers over a loopback socket from a background thread, so that a test decides
 * the bytes and the pauses a client sees. The constructor opens the socket and starts the thread,
 * which takes one connection per script, records the request under the mutex and then plays the
 * steps. The waits also poll a pipe, and the destructor writes to it to cut them short.
 */
#include "scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace penwright::testing {

namespace {

int listen_on_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system choose a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Waits until `fd` is readable or the wake pipe fires; false on the latter or on timeout.
bool wait_readable(int fd, int wake_fd, int timeout_ms) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout_ms);
    // The pipe is looked at first, so a stop wins even when data is waiting. A hang-up or error
    // counts as readable, and the read that follows then reports it.
    return n > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

std::size_t content_length(const std::string& head) {
    for (const char* name : {"Content-Length:", "content-length:"}) {
        if (const auto at = head.find(name); at != std::string::npos) {
            return std::strtoul(head.c_str() + at + std::string_view{name}.size(), nullptr, 10);
        }
    }
    // Without the header the body counts as empty, so the request is complete at the blank line.
    return 0;
}

}  // namespace

ScriptedServer::ScriptedServer(AtEnd at_end, std::vector<Script> scripts)
    : scripts_(std::move(scripts)), at_end_(at_end) {
    listen_fd_ = listen_on_loopback(port_);
    if (::pipe(wake_pipe_) != 0) throw std::runtime_error("pipe");
    // Started last, because serve() uses the socket and the pipe at once.
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    // The byte is never read, so the pipe stays readable and every later wait ends as well.
    const char stop = 's';
    (void)!::write(wake_pipe_[1], &stop, 1);
    // Joined before the descriptors are closed, since the thread may still be using them.
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
}

std::string ScriptedServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ScriptedServer::received() const {
    const std::lock_guard lock{mutex_};
    return requests_.empty() ? std::string{} : requests_.front();
}

std::vector<std::string> ScriptedServer::requests() const {
    const std::lock_guard lock{mutex_};
    return requests_;
}

std::vector<std::chrono::steady_clock::time_point> ScriptedServer::arrivals() const {
    const std::lock_guard lock{mutex_};
    return arrivals_;
}

bool ScriptedServer::pause(std::chrono::milliseconds d) const {
    pollfd fd{wake_pipe_[0], POLLIN, 0};
    // poll gives 0 only when the time ran out, so a stop or an error yields false.
    return ::poll(&fd, 1, static_cast<int>(d.count())) == 0;
}

void ScriptedServer::serve() {
    for (const Script& script : scripts_) {
        if (!serve_one(script)) return;
    }
}

bool ScriptedServer::serve_one(const Script& script) {
    if (!wait_readable(listen_fd_, wake_pipe_[0], -1)) return false;
    const int conn = ::accept(listen_fd_, nullptr, nullptr);
    if (conn < 0) return false;

    // Read the whole request so that the client is waiting for the answer.
    std::string request;
    char buffer[4096];
    while (true) {
        const auto head_end = request.find("\r\n\r\n");
        // The 4 is the length of "\r\n\r\n": with the head ending at 100 and a body of 20 bytes,
        // reading stops at 124.
        if (head_end != std::string::npos && request.size() >= head_end + 4 + content_length(request.substr(0, head_end))) break;
        if (!wait_readable(conn, wake_pipe_[0], -1)) break;
        const ssize_t n = ::read(conn, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }

    {
        const std::lock_guard lock{mutex_};
        // Recorded before any of the answer is sent, so a client that has seen the answer finds
        // its request here.
        requests_.push_back(request);
        arrivals_.push_back(std::chrono::steady_clock::now());
    }

    bool go_on = true;
    for (const Step& step : script) {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error instead of a signal
        // that would end the test program. The break leaves go_on true, so the next script still
        // gets its turn.
        if (!step.bytes.empty() && ::send(conn, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) break;
        if (step.pause_after.count() > 0 && !pause(step.pause_after)) {
            go_on = false;
            break;
        }
    }
    if (go_on && at_end_ == AtEnd::HoldOpen) go_on = pause(std::chrono::hours(1));
    ::close(conn);
    return go_on;
}

// The port is free only at the moment of return; another program could take it afterwards.
int unused_port() {
    int port = 0;
    const int fd = listen_on_loopback(port);
    ::close(fd);
    return port;
}

}  // namespace penwright::testing
