/*
 * Places the profile, the settings and the first-run marker in the data folder, all through
 * in_data_dir, so each path is empty when data_dir finds no folder. The marker's existence alone
 * records that the first run is over; its content does not matter.
 */
#include "profile/data_folder.hpp"

#include "profile/file_access.hpp"

namespace penwright {

namespace {

constexpr const char* PROFILE_FILE_NAME = "penwright_profile.json";
constexpr const char* FIRST_RUN_MARKER_NAME = ".first_run_complete";
constexpr const char* SETTINGS_FILE_NAME = "settings.json";

std::optional<std::filesystem::path> in_data_dir(const char* name) {
    auto dir = data_dir();
    if (!dir) return std::nullopt;
    return *dir / name;
}

}  // namespace

std::optional<std::filesystem::path> profile_path() { return in_data_dir(PROFILE_FILE_NAME); }

std::optional<std::filesystem::path> first_run_marker_path() { return in_data_dir(FIRST_RUN_MARKER_NAME); }

std::optional<std::filesystem::path> settings_path() { return in_data_dir(SETTINGS_FILE_NAME); }

bool first_run_complete() {
    const auto marker = first_run_marker_path();
    // Without a data folder the first run counts as not complete, even after
    // mark_first_run_complete has reported success.
    return marker && entry_exists(*marker);
}

IoResult mark_first_run_complete() {
    const auto marker = first_run_marker_path();
    if (!marker) return {};
    return write_empty_file(*marker);
}

}  // namespace penwright
