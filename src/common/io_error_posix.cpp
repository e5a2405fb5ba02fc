/*
 * Builds an IoError from an errno value, worded by the standard library.
 */
#include "common/io_error.hpp"

#include <system_error>

namespace penwright {

IoError io_error_from_code(int code) { return IoError{code, std::system_category().message(code)}; }

}  // namespace penwright
