#include "profile/data_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace penwright {

namespace fs = std::filesystem;

namespace {

// An environment value usable as a base folder: set, non-empty and absolute
// (a relative one would depend on where the program happens to start).
std::optional<fs::path> absolute_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path{value};
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> home_from_password_database() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    return fs::path{found->pw_dir};
}

std::optional<fs::path> config_home() {
    if (auto xdg = absolute_from_environment("XDG_CONFIG_HOME")) return xdg;
    auto home = absolute_from_environment("HOME");
    if (!home) home = home_from_password_database();
    if (!home) return std::nullopt;
    return *home / ".config";
}

}  // namespace

std::optional<fs::path> data_dir() {
    auto base = config_home();
    if (!base) return std::nullopt;
    fs::path dir = *base / "Penwright";
    // A failure shows up in the file operation that follows, with its own error.
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    return dir;
}

}  // namespace penwright
