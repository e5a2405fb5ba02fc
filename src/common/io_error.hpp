#pragma once

#include <expected>
#include <string>

namespace penwright {

// A failed file operation: the system's error code and its description.
struct IoError {
    int code = 0;
    std::string description;

    // "<description> (os error <code>)", the form every message shows.
    std::string text() const;
};

// The IoError for an errno value (or a Windows error code on Windows).
IoError io_error_from_code(int code);

using IoResult = std::expected<void, IoError>;

}  // namespace penwright
