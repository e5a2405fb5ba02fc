#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace penwright {

// Where the running instance listens for `penwright --stop`: a socket in
// $XDG_RUNTIME_DIR, a folder only the user can enter. Fails when that is not set.
std::expected<std::filesystem::path, std::string> stop_socket_path();

// The running instance's end: a Unix socket that only the user may connect to
// (mode 0600, and the peer's user id is checked as well). Every connection from
// the user asks to stop the run under way. The socket file goes when the object
// goes. Lives on the GUI thread, which asks it once per frame.
class StopSocket {
public:
    // Listens at `path`. A socket file left behind by an instance that is gone is
    // replaced; one that another instance still answers on is not.
    static std::expected<StopSocket, std::string> listen(std::filesystem::path path);

    StopSocket(StopSocket&& other) noexcept;
    StopSocket& operator=(StopSocket&&) = delete;
    StopSocket(const StopSocket&) = delete;
    StopSocket& operator=(const StopSocket&) = delete;
    ~StopSocket();

    // Takes every connection that waits, answers each, and returns whether one of
    // them came from this user. `running` is whether a run is under way: the
    // caller stops it then, and the answer says which it was.
    bool take_requests(bool running);

private:
    StopSocket(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// The running instance's socket at stop_socket_path().
std::expected<StopSocket, std::string> open_stop_socket();

// What `penwright --stop` found.
enum class StopOutcome {
    Stopped,     // a run was under way and is stopped
    NothingRan,  // an instance answered, but no run was under way
};

// The `--stop` end: asks the instance listening at `path` to stop its run.
// Fails, in words, when no instance listens there.
std::expected<StopOutcome, std::string> request_stop(const std::filesystem::path& path);
// The same at stop_socket_path().
std::expected<StopOutcome, std::string> request_stop();

}  // namespace penwright
