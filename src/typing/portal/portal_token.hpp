#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/io_error.hpp"

namespace penwright {

// Where the remote-desktop portal's restore token is kept: the data folder's
// "remote-desktop-token", which only the user can read. Deleting it (or the
// Forget button in the settings) makes the desktop ask again.
std::optional<std::filesystem::path> portal_token_path();

// The token kept at `path`, or an empty one.
std::string read_portal_token(const std::filesystem::path& path);
// Keeps `token` at `path`, readable by the user alone (0600) from the first byte.
IoResult write_portal_token(const std::filesystem::path& path, const std::string& token);
// Forgets the token; no error when there was none.
IoResult forget_portal_token(const std::filesystem::path& path);

}  // namespace penwright
