#include "app/desktop/desktop.hpp"

#include <cerrno>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "common/log.hpp"

extern char** environ;

namespace penwright {

namespace {

// Starts `argv[0]` from the search path without a shell and reaps it in the
// background, so no zombie is left behind. Returns the errno of a failed start.
int spawn_and_forget(const char* const argv[]) {
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) return rc;
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& e) {
        // The program did start; it is only left unreaped until Penwright exits.
        log().warn("Cannot wait for {}: {}", argv[0], e.what());
    }
    return 0;
}

}  // namespace

IoResult open_url(const std::string& url) {
    const char* const argv[] = {"xdg-open", url.c_str(), nullptr};
    if (const int rc = spawn_and_forget(argv); rc != 0) return std::unexpected(io_error_from_code(rc));
    return {};
}

}  // namespace penwright
