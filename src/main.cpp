/*
 * Answers the one-shot command lines first, each ending the process with its own exit status, and
 * starts logging and the app only when none of them claimed the arguments.
 */
#include <cstdio>
#include <string_view>

#include "app/desktop/stop_requests.hpp"
#include "app/history/export_command.hpp"
#include "app/shell/window_runner.hpp"
#include "common/build_info.hpp"
#include "common/log.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view{argv[1]} == "--version") {
        std::printf("Penwright %s\n", penwright::build_info::VERSION);
        return 0;
    }
    // An empty status means the arguments were not this command's, so control falls through.
    if (const auto status = penwright::answer_export_command(argc, argv)) return *status;
    // `penwright --stop`: stops the run of the instance that is running.
    if (argc == 2)
        if (const auto status = penwright::answer_stop_command(argv[1])) return *status;
    penwright::configure_logging_from_environment();
    return penwright::run_app();
}
