/*
 * Joins an error's description and code into one message when asked.
 */
#include "common/io_error.hpp"

namespace penwright {

std::string IoError::text() const { return description + " (os error " + std::to_string(code) + ")"; }

}  // namespace penwright
