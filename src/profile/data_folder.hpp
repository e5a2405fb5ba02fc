#pragma once

#include <filesystem>
#include <optional>

#include "common/io_error.hpp"

namespace penwright {

// The data folder, created (with its parents) on every call; nothing when the
// system cannot say where it is. Windows: the roaming AppData known folder plus
// "Penwright". Linux: $XDG_CONFIG_HOME/Penwright, else ~/.config/Penwright.
std::optional<std::filesystem::path> data_dir();

std::optional<std::filesystem::path> profile_path();
std::optional<std::filesystem::path> first_run_marker_path();
// settings.json: the choices that are not part of the profile.
std::optional<std::filesystem::path> settings_path();

// Whether the first-run marker exists (as a file or anything else).
bool first_run_complete();

// Creates the empty marker; success without writing when there is no data folder.
IoResult mark_first_run_complete();

}  // namespace penwright
