#pragma once

#include <optional>
#include <string>

#include "app/service/settings_file.hpp"
#include "common/io_error.hpp"

namespace penwright {

struct LoadedSettings {
    Settings settings;
    // For the screen, once: what became of a settings file that could not be used.
    std::optional<std::string> notice;
};

// The saved settings, or the defaults when there is no usable file. A file that is
// there but unusable is renamed (settings.unreadable.json, or with a number when
// that name is taken), never deleted, and the notice says so. Never fails.
LoadedSettings load_settings();

// Writes the settings file in one step, keeping the members it holds that this
// version does not know. An unusable file found there is renamed first, as
// load_settings does. Success without writing when there is no data folder.
IoResult save_settings(const Settings& settings);

}  // namespace penwright
