#include "profile/set_aside_name.hpp"

#include <string>

namespace penwright {

std::filesystem::path set_aside_name(const std::filesystem::path& file, int number) {
    // Built up in place: GCC 12 warns falsely (-Wrestrict) about the copies that
    // chained string additions make.
    std::filesystem::path name = file.stem();
    name += ".unreadable";
    if (number > 1) {
        name += "-";
        name += std::to_string(number);
    }
    name += file.extension();
    return file.parent_path() / name;
}

}  // namespace penwright
