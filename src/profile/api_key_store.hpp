#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.hpp"

// Where a writing service's API key is kept between runs: the system's keyring
// (the Secret Service on Linux, the Credential Manager on Windows), or, where no
// keyring answers and the user agreed, a file only the user can read. A service
// is named by its settings name, "anthropic" or "openai_compatible". No message
// here ever holds a key.
namespace penwright {

struct KeyringError {
    // No keyring answers at all (no session bus, nobody providing the Secret
    // Service); the file is the only other place.
    bool unavailable = false;
    std::string message;  // in words for the user
    std::string detail;   // what the system said, for the log; may be empty

    std::string log_text() const { return detail.empty() ? message : message + " (" + detail + ")"; }
};

template <typename T>
using KeyringResult = std::expected<T, KeyringError>;

// The service's key, or nothing when the keyring holds none.
KeyringResult<std::optional<std::string>> read_keyring_key(std::string_view service);
// Stores the key, in place of any the service had.
KeyringResult<void> save_keyring_key(std::string_view service, std::string_view key);
// Removes the service's key; success when it had none.
KeyringResult<void> remove_keyring_key(std::string_view service);

// api-key.<service>.secret in the data folder; nothing when there is no data folder.
std::optional<std::filesystem::path> key_file_path(std::string_view service);
// The key in the service's file, or nothing when there is none or it cannot be read.
std::optional<std::string> read_key_file(std::string_view service);
// Writes the file, readable by the user alone, replacing it in one step.
IoResult save_key_file(std::string_view service, std::string_view key);
// Removes the file; success when there was none.
IoResult remove_key_file(std::string_view service);

}  // namespace penwright
