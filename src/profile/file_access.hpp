#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.hpp"

// The few file operations the profile and marker need, in the system's own terms
// so a failure carries the system's error code.
namespace penwright {

// Whether anything (file, folder, link) exists at the path.
bool entry_exists(const std::filesystem::path& path);

// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates an empty file, or truncates an existing one to zero length.
IoResult write_empty_file(const std::filesystem::path& path);

// Replaces the file's content in one step: the text goes into a new file in the
// same folder, reaches stable storage, and is then renamed over the old file, so
// a crash or a full disk leaves either the old file or the new one, never a
// partial one. A file the user made read-only is refused with the system's
// access-denied error and left as it is.
IoResult replace_file(const std::filesystem::path& path, std::string_view contents);

// replace_file for a file only the user may read: the new file is created with
// that mode (0600 on Linux; on Windows the per-user data folder's access list),
// so the contents are never readable by others, whatever the old file's mode.
IoResult replace_private_file(const std::filesystem::path& path, std::string_view contents);

// Removes the file; success when there is none.
IoResult remove_file(const std::filesystem::path& path);

// Gives the file at `from` the name `to` in the same folder; refused, and nothing
// changed, when `to` exists already.
IoResult rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace penwright
