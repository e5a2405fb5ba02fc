#pragma once

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace penwright {

// Runs `body` (owned copies only) on a thread nobody joins: one still running
// when the window closes ends with the process. A thread that cannot be made
// leaves the program no sane way on.
template <typename F>
void spawn_detached(F&& body) {
    try {
        std::thread(std::forward<F>(body)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace penwright
