#pragma once

#include <string>

#include "common/io_error.hpp"

namespace penwright {

// Opens a web address in the system's browser, without a shell and without
// waiting for it. Fails when no browser could be started.
IoResult open_url(const std::string& url);

}  // namespace penwright
