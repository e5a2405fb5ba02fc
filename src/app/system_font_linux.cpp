/*
 * Offers DejaVu Sans alone; the array is static, so the span stays valid.
 */
#include "app/system_font.hpp"

namespace penwright {

std::span<const char* const> system_font_files() {
    static constexpr const char* files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return files;
}

}  // namespace penwright
