#pragma once

#include <memory>

#include <spdlog/logger.h>

namespace penwright {

// The program's logger, named "penwright". It starts with no sink and its level
// off, so records are discarded; setting PENWRIGHT_LOG to info, warn or error
// before start sends records of that level and above to standard error.
spdlog::logger& log();

// Reads PENWRIGHT_LOG once at start-up and attaches the standard-error sink.
void configure_logging_from_environment();

}  // namespace penwright
