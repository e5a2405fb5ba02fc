#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_environment.hpp"

namespace penwright::testing {

// A scratch folder that the program takes as its settings base: the data folder
// is <scratch>/Penwright. HOME points at the scratch folder too, so a fallback
// to it could never touch the real home.
class DataFolderTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    ScopedEnv xdg{"XDG_CONFIG_HOME", scratch.path().string()};
    ScopedEnv home{"HOME", (scratch.path() / "home").string()};

    std::filesystem::path data_folder() const { return scratch.path() / "Penwright"; }
    std::filesystem::path profile_file() const { return data_folder() / "penwright_profile.json"; }
    std::filesystem::path marker_file() const { return data_folder() / ".first_run_complete"; }
};

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out << bytes;
}

inline std::set<std::string> entry_names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator{folder}) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace penwright::testing
