#include <cstdio>
#include <string_view>

#include "app/window_runner.hpp"
#include "common/build_info.hpp"
#include "common/log.hpp"
#ifndef _WIN32
#include "app/stop_socket.hpp"
#endif

namespace {

#ifndef _WIN32
// `penwright --stop`: stops the run of the instance that is running, for a
// desktop shortcut where no stop key can be taken.
int stop_running_instance() {
    const auto outcome = penwright::request_stop();
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().c_str());
        return 1;
    }
    std::puts(*outcome == penwright::StopOutcome::Stopped ? "Stopped the run." : "No run was under way.");
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view{argv[1]} == "--version") {
        std::printf("Penwright %s\n", penwright::build_info::VERSION);
        return 0;
    }
#ifndef _WIN32
    if (argc == 2 && std::string_view{argv[1]} == "--stop") return stop_running_instance();
#endif
    penwright::configure_logging_from_environment();
    return penwright::run_app();
}
