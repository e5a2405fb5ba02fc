/*
 * Holds the process-wide logger and switches it on from the environment. The first call to log()
 * builds it silent; configure_logging_from_environment then adds the sink and sets the level.
 */
#include "common/log.hpp"

#include <cstdlib>
#include <string_view>

#include <spdlog/sinks/stdout_sinks.h>

namespace penwright {

spdlog::logger& log() {
    // Never destroyed: detached workers may still log while the process exits.
    static spdlog::logger* const logger = [] {
        auto* l = new spdlog::logger("penwright");
        l->set_level(spdlog::level::off);
        return l;
    }();
    return *logger;
}

void configure_logging_from_environment() {
    const char* value = std::getenv("PENWRIGHT_LOG");
    if (value == nullptr) return;
    const std::string_view v{value};
    spdlog::level::level_enum level = spdlog::level::off;
    // The match is exact and case-sensitive; other values leave the logger unchanged.
    if (v == "info")
        level = spdlog::level::info;
    else if (v == "warn" || v == "warning")
        level = spdlog::level::warn;
    else if (v == "error")
        level = spdlog::level::err;
    else
        return;
    auto& l = log();
    // A repeated call must not add a second sink, which would print each record twice.
    if (l.sinks().empty()) {
        l.sinks().push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        l.set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%n] [%l] %v");
    }
    l.set_level(level);
}

}  // namespace penwright
