/*
 * Places the history in the data folder; without that folder, no path.
 */
#include "history/run_history.hpp"
#include "profile/data_folder.hpp"

namespace penwright {

std::optional<std::filesystem::path> history_path() {
    auto dir = data_dir();
    if (!dir) return std::nullopt;
    return *dir / "history.sqlite3";
}

}  // namespace penwright
