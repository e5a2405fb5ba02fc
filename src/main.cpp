#include "app/window_runner.hpp"
#include "common/log.hpp"

int main() {
    penwright::configure_logging_from_environment();
    return penwright::run_app();
}
