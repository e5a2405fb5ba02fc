#include <cstdio>
#include <string_view>

#include "app/window_runner.hpp"
#include "common/build_info.hpp"
#include "common/log.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view{argv[1]} == "--version") {
        std::printf("Penwright %s\n", penwright::build_info::VERSION);
        return 0;
    }
    penwright::configure_logging_from_environment();
    return penwright::run_app();
}
