#pragma once

#include <span>

namespace penwright {

// Font files with Latin, Greek and Cyrillic coverage, in order of preference.
std::span<const char* const> system_font_files();

}  // namespace penwright
