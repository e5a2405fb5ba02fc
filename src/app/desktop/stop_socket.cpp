/*
 * Carries a stop request between two processes of the same user over a Unix stream socket. The
 * listening end is polled without blocking through take_requests(), which answers each accepted
 * peer of that user with one line and leaves stopping the run to its caller. The asking end sends
 * no data: connecting is the request, and it then waits for the line and turns it into a
 * StopOutcome. Both ends derive the same path from stop_socket_path().
 */
#include "app/desktop/stop_socket.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace penwright {
namespace {

constexpr std::string_view STOPPED_ANSWER = "stopped\n";
constexpr std::string_view IDLE_ANSWER = "idle\n";
// The instance answers within a frame while a run is under way (frames come at
// least every few milliseconds then); an idle one may not draw a frame for long,
// and that means no run to stop.
constexpr int ANSWER_WAIT_MS = 2000;

// Closes the descriptor on every way out of a scope; setting fd to -1 hands ownership on.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

std::string system_text(int error) { return std::system_category().message(error); }

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    // Equal length is refused too, because the terminating zero needs a byte: with Linux's
    // 108-byte sun_path the longest name is 107.
    if (name.size() >= sizeof(address.sun_path)) return std::unexpected("the socket path is too long: " + name);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return address;
}

// Connects to `address`; the fd, or the errno of the failure.
std::expected<int, int> connect_to(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved first, as close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(error);
    }
    return fd;
}

// The kernel records the peer's credentials when it connects, so the peer cannot state them
// itself. A failed query counts as a stranger.
bool from_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::geteuid();
}

}  // namespace

std::expected<std::filesystem::path, std::string> stop_socket_path() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr || *dir == '\0') return std::unexpected(std::string("XDG_RUNTIME_DIR is not set"));
    return std::filesystem::path(dir) / "penwright-stop.sock";
}

std::expected<StopSocket, std::string> StopSocket::listen(std::filesystem::path path) {
    const auto address = address_of(path);
    if (!address) return std::unexpected(address.error());
    // The probe has to come before the unlink below: removing the file first would cut off an
    // instance that still listens. To that instance the probe looks like a stop request.
    if (const auto other = connect_to(*address)) {
        ::close(*other);
        return std::unexpected("another Penwright already listens at " + path.string());
    }
    // Nobody answers there: what is left is a socket of an instance that is gone.
    ::unlink(path.c_str());
    // Non-blocking, so that accept4 in take_requests() returns at once when nobody waits and the
    // GUI thread is not held up.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected("cannot make a socket: " + system_text(errno));
    FdCloser closer{fd};
    // The folder is the user's alone, so the moment before chmod lets nobody in;
    // the peer's user id is checked on every connection all the same.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return std::unexpected("cannot listen at " + path.string() + ": " + system_text(errno));
    // The mode is narrowed before listen(), and until listen() connections are refused.
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return std::unexpected("cannot listen at " + path.string() + ": " + system_text(error));
    }
    // From here the StopSocket owns the descriptor.
    closer.fd = -1;
    return StopSocket(fd, std::move(path));
}

// The moved-from object gets -1, which makes its destructor skip both the close and the unlink.
// Otherwise passing a StopSocket along would delete the socket file of the live one.
StopSocket::StopSocket(StopSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

StopSocket::~StopSocket() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

bool StopSocket::take_requests(bool running) {
    bool asked = false;
    while (true) {
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            // Interrupted by a signal, so try again; any other error, normally an empty queue,
            // ends the round.
            if (errno == EINTR) continue;
            return asked;
        }
        FdCloser closer{peer};
        // Another user's connection is closed unanswered and does not count as a request.
        if (!from_this_user(peer)) continue;
        asked = true;
        const std::string_view answer = running ? STOPPED_ANSWER : IDLE_ANSWER;
        // The asker may have given up waiting: no SIGPIPE for that.
        (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

std::expected<StopOutcome, std::string> request_stop(const std::filesystem::path& path) {
    const auto address = address_of(path);
    if (!address) return std::unexpected(address.error());
    const auto fd = connect_to(*address);
    if (!fd) {
        // ENOENT is a missing file, ECONNREFUSED a file that nobody listens on any more.
        if (fd.error() == ENOENT || fd.error() == ECONNREFUSED)
            return std::unexpected(std::string("Penwright is not running."));
        return std::unexpected("cannot reach Penwright at " + path.string() + ": " + system_text(fd.error()));
    }
    FdCloser closer{*fd};
    std::string answer;
    char buffer[32];
    pollfd p{*fd, POLLIN, 0};
    // A stream may deliver the line in pieces, such as "stop" and then "ped\n", so they are
    // collected up to the newline.
    while (answer.find('\n') == std::string::npos) {
        const int ready = ::poll(&p, 1, ANSWER_WAIT_MS);
        if (ready < 0 && errno == EINTR) continue;
        // The kernel completes a connect before the instance accepts it, so silence here can come
        // from an instance that is idle.
        if (ready <= 0) return StopOutcome::NothingRan;
        const ssize_t n = ::recv(*fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        // Closed before a full line arrived; the comparisons below then fail and the caller gets
        // the error text.
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (answer == STOPPED_ANSWER) return StopOutcome::Stopped;
    if (answer == IDLE_ANSWER) return StopOutcome::NothingRan;
    return std::unexpected(std::string("Penwright did not take the request."));
}

std::expected<StopSocket, std::string> open_stop_socket() {
    auto path = stop_socket_path();
    if (!path) return std::unexpected(std::move(path.error()));
    return StopSocket::listen(std::move(*path));
}

std::expected<StopOutcome, std::string> request_stop() {
    const auto path = stop_socket_path();
    if (!path) return std::unexpected(path.error());
    return request_stop(*path);
}

}  // namespace penwright
