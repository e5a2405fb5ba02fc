#pragma once

#include <filesystem>
#include <vector>

#include "app/desktop/system_font.hpp"

namespace penwright {

// The preferred fonts found in `fonts_folder`, by their file names.
std::vector<FontFace> windows_font_faces(const std::filesystem::path& fonts_folder);

}  // namespace penwright
