#include "standin_api_server/loopback_server.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace penwright::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices this long so that the destructor is never kept waiting.
constexpr int SLICE_MS = 20;

#ifdef _WIN32
using Socket = SOCKET;
const Socket NO_SOCKET = INVALID_SOCKET;

void start_sockets() {
    // Started once for the process and left running.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    // The result stays in the static, so after a failed start each later call throws too.
    if (!started) throw std::runtime_error("WSAStartup failed");
}
void close_socket(Socket s) { ::closesocket(s); }
// True when `s` can be read (or has been closed) within `ms`.
bool readable(Socket s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Splits milliseconds into seconds and microseconds: 1500 becomes {1, 500000}.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument of select. A timeout (0) and an error (-1) both count as
    // not readable.
    return ::select(0, &set, nullptr, nullptr, &wait) > 0;
}
long receive(Socket s, char* buffer, std::size_t size) { return ::recv(s, buffer, static_cast<int>(size), 0); }
long send_some(Socket s, const char* bytes, std::size_t size) {
    // Winsock takes the length as an int, so at most 1 MiB is offered per call; send_all loops for
    // the rest.
    return ::send(s, bytes, static_cast<int>(std::min<std::size_t>(size, 1u << 20)), 0);
}
#else
using Socket = int;
constexpr Socket NO_SOCKET = -1;

void start_sockets() {}
void close_socket(Socket s) { ::close(s); }
bool readable(Socket s, int ms) {
    pollfd fd{s, POLLIN, 0};
    // A hang-up or socket error also makes poll return 1, and the receive that follows then
    // reports it.
    return ::poll(&fd, 1, ms) > 0;
}
long receive(Socket s, char* buffer, std::size_t size) { return ::recv(s, buffer, size, 0); }
// Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE, which
// ends the process by default; here it is just a failed send.
long send_some(Socket s, const char* bytes, std::size_t size) { return ::send(s, bytes, size, MSG_NOSIGNAL); }
#endif

Socket as_socket(std::uintptr_t s) { return static_cast<Socket>(s); }

Socket listen_on_loopback(int port, int& bound_port) {
    start_sockets();
    const Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == NO_SOCKET) throw std::runtime_error("cannot create a socket");
#ifndef _WIN32
    // A restarted server takes its port back at once; two live ones still cannot share it.
    int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0) {
        // A plain socket handle has no destructor, so it must be closed before the throw.
        close_socket(s);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    // With port 0 the system picks the port during bind, so the number is read back from the
    // socket.
    socklen_t length = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    bound_port = ntohs(addr.sin_port);
    return s;
}

bool send_all(Socket s, std::string_view bytes) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes; the view shrinks by what was taken until nothing
        // is left.
        const long sent = send_some(s, bytes.data(), bytes.size());
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Fills the request line and the headers from `head` (without its blank line).
void parse_head(std::string_view head, ReceivedRequest& request) {
    bool first = true;
    while (!head.empty()) {
        const std::size_t end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        // The last line has no line break, since the head was cut before the blank line, so
        // whatever remains is consumed there and the loop ends.
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
        if (first) {
            first = false;
            // "POST /v1/messages HTTP/1.1" gives the method "POST" and the target "/v1/messages";
            // the version is dropped.
            const std::size_t space = line.find(' ');
            request.method = line.substr(0, space);
            if (space != std::string_view::npos) {
                const std::string_view rest = line.substr(space + 1);
                request.target = rest.substr(0, rest.find(' '));
            }
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
        }
    }
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const auto& [n, value] : headers) {
        // The sizes are compared first because std::equal reads as many characters from `name` as
        // `n` has.
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
                return lower(a) == lower(b);
            })) {
            return value;
        }
    }
    return std::nullopt;
}

LoopbackServer::LoopbackServer(std::vector<Reply> replies)
    : LoopbackServer(
          [replies = std::move(replies), next = std::size_t{0}](const ReceivedRequest&) mutable {
              if (replies.empty()) return Reply{};
              // Two replies are picked as 0, 1, 1, 1 and so on. The counter needs no lock, as only
              // the server's thread calls the responder.
              return replies[std::min(next++, replies.size() - 1)];
          },
          0) {}

LoopbackServer::LoopbackServer(Responder responder, int port) : responder_(std::move(responder)) {
    listener_ = static_cast<std::uintptr_t>(listen_on_loopback(port, port_));
    // Started last, because serve() reads listener_, and a failure to listen then throws before
    // there is a thread to join.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    // Joined before the listener is closed, since the thread may still be waiting on that socket.
    thread_.join();
    close_socket(as_socket(listener_));
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
    const std::lock_guard lock{mutex_};
    // The copy is made while the lock is held, so the caller gets a snapshot that later requests
    // do not change.
    return requests_;
}

void LoopbackServer::serve() {
    const Socket listener = as_socket(listener_);
    while (!stopping_) {
        if (!readable(listener, SLICE_MS)) continue;
        const Socket connection = ::accept(listener, nullptr, nullptr);
        if (connection == NO_SOCKET) continue;
        serve_connection(static_cast<std::uintptr_t>(connection));
        close_socket(connection);
    }
}

void LoopbackServer::serve_connection(std::uintptr_t connection_id) {
    const Socket connection = as_socket(connection_id);
    // The whole request is read first, so that the client waits for the answer.
    ReceivedRequest request;
    std::size_t head_end = std::string::npos;
    std::size_t expected = 0;
    char buffer[16384];
    while (!stopping_) {
        if (head_end == std::string::npos) {
            // Searched from the start after each read, because the blank line may arrive split
            // over two reads.
            head_end = request.wire.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                // The view points into request.wire, which parse_head must therefore leave alone
                // while it fills the other fields.
                parse_head(std::string_view{request.wire}.substr(0, head_end), request);
                const auto length = request.header("content-length");
                // With the blank line at 100 and a Content-Length of 20, 124 bytes are expected;
                // without that header the request ends at 104.
                expected = head_end + 4 + (length ? std::strtoul(length->c_str(), nullptr, 10) : 0);
            }
        }
        if (head_end != std::string::npos && request.wire.size() >= expected) break;
        if (!readable(connection, SLICE_MS)) continue;
        const long n = receive(connection, buffer, sizeof buffer);
        // When the client closes early, what has arrived so far still goes on to the responder.
        if (n <= 0) break;
        request.wire.append(buffer, static_cast<std::size_t>(n));
    }
    if (stopping_) return;
    if (head_end != std::string::npos) request.body = request.wire.substr(head_end + 4);
    request.arrived = Clock::now();

    // Called without the lock, so a responder may itself call requests(); the current request is
    // not in that list yet.
    const Reply reply = responder_(request);
    {
        const std::lock_guard lock{mutex_};
        // Recorded before the first byte is sent, so a client that has seen its answer can count
        // on finding the request in requests().
        requests_.push_back(std::move(request));
    }
    for (const Step& step : reply) {
        if (!send_all(connection, step.bytes)) return;
        if (step.pause_after.count() > 0 && !pause(connection_id, step.pause_after)) return;
    }
}

bool LoopbackServer::pause(std::uintptr_t connection_id, std::chrono::milliseconds d) const {
    const Socket connection = as_socket(connection_id);
    const Clock::time_point until = Clock::now() + d;
    while (!stopping_) {
        // Rounded up, so that a remaining 0.4 ms becomes a wait of 1 ms rather than an early end.
        // A 50 ms pause is waited out in slices of at most 20 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return true;
        if (readable(connection, static_cast<int>(std::min<long long>(left.count(), SLICE_MS)))) {
            // Whatever else the client sends is not read as a request; its end is.
            char buffer[512];
            if (receive(connection, buffer, sizeof buffer) <= 0) return false;
        }
    }
    return false;
}

int unused_port() {
    int port = 0;
    // The listener serves only to have the system choose a free port. It is closed again before
    // returning, so the port is not reserved.
    close_socket(listen_on_loopback(0, port));
    return port;
}

}  // namespace penwright::testing
