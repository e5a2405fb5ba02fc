/*
 * Does nothing on Windows and reports success, so callers need no platform branch.
 */
#include "history/private_database_file.hpp"

namespace penwright {

IoResult create_private_database(const std::filesystem::path&) { return {}; }

void keep_database_private(const std::filesystem::path&) {}

}  // namespace penwright
