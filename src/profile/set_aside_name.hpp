#pragma once

#include <filesystem>

namespace penwright {

// The name beside `file` that a file the program cannot use is kept under, so
// that nothing of it is lost: "settings.unreadable.json" for the first, then
// "settings.unreadable-2.json" and on for `number` 2 and up.
std::filesystem::path set_aside_name(const std::filesystem::path& file, int number);

}  // namespace penwright
