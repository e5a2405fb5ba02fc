/*
 * Loads the settings and saves them back; a file with text that will not parse is renamed rather
 * than written over. Both directions judge the file with parse_settings and share set_aside for
 * the rename. Loading answers a file it cannot use with default settings and a notice, while
 * saving hands the error back to its caller.
 */
#include "app/service/settings_store.hpp"

#include <filesystem>
#include <string>

#include "common/log.hpp"
#include "profile/data_folder.hpp"
#include "profile/file_access.hpp"
#include "profile/set_aside_name.hpp"

namespace penwright {

namespace {

namespace fs = std::filesystem;

constexpr int MOST_SET_ASIDE = 100;

// A path for the screen and the log as UTF-8, which string() is not on Windows.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// Renames an unusable settings file to the first free name beside it.
std::expected<fs::path, IoError> set_aside(const fs::path& file) {
    for (int number = 1;; ++number) {
        const fs::path to = set_aside_name(file, number);
        // Numbers 1 to 99 are passed over while their names are taken; number 100 is tried without
        // looking, so the loop ends there with either a rename or its error.
        if (number < MOST_SET_ASIDE && entry_exists(to)) continue;
        if (const IoResult moved = rename_without_replacing(file, to); !moved) return std::unexpected(moved.error());
        log().warn("The unusable settings file was renamed to {}", utf8(to));
        return to;
    }
}

}  // namespace

LoadedSettings load_settings() {
    const auto path = settings_path();
    if (!path || !entry_exists(*path)) return {};
    const std::optional<std::string> text = read_file(*path);
    // A file that could not be read stays where it is, since nothing shows that its contents are
    // bad.
    if (!text) {
        return {{}, "The settings file " + utf8(*path) + " could not be read; the default choices are used."};
    }
    if (const std::optional<Settings> settings = parse_settings(*text)) return {*settings, std::nullopt};
    const auto kept = set_aside(*path);
    if (!kept) {
        return {{},
                "The settings file " + utf8(*path) + " is not usable and could not be renamed (" + kept.error().text() +
                    "); the default choices are used."};
    }
    return {{},
            "The settings file was not usable: it was kept as " + utf8(*kept) + " and the default choices are used."};
}

IoResult save_settings(const Settings& settings) {
    const auto path = settings_path();
    if (!path) return {};
    std::string previous = read_file(*path).value_or(std::string{});
    if (!previous.empty() && !parse_settings(previous)) {
        // Returning here leaves the unusable file as it was, and the new settings are not written.
        if (const auto kept = set_aside(*path); !kept) return std::unexpected(kept.error());
        previous.clear();
    }
    return replace_file(*path, serialize_settings(settings, previous));
}

}  // namespace penwright
