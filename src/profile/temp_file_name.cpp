/*
 * Builds and recognises temporary names from one shared prefix, so a name made for a target is
 * also accepted for that target.
 */
#include "profile/temp_file_name.hpp"

namespace penwright {

namespace fs = std::filesystem;

namespace {

constexpr int RANDOM_DIGITS = 12;

fs::path::string_type prefix_of(const fs::path& target) {
    return fs::path(".").native() + target.filename().native() + fs::path(".tmp-").native();
}

}  // namespace

fs::path temp_file_name(const fs::path& target, std::uint64_t random) {
    static constexpr char HEX[] = "0123456789abcdef";
    fs::path::string_type name = prefix_of(target);
    // The lowest four bits come first, so digits run backwards: 0x1A gives "a1" and ten zeros.
    // Twelve digits use the low 48 bits of `random`.
    for (int i = 0; i < RANDOM_DIGITS; ++i, random >>= 4)
        name.push_back(static_cast<fs::path::value_type>(HEX[random & 0xF]));
    return name;
}

bool is_temp_file_name(const fs::path& target, const fs::path& candidate) {
    const fs::path::string_type prefix = prefix_of(target);
    const fs::path::string_type& name = candidate.native();
    if (name.size() != prefix.size() + RANDOM_DIGITS || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const auto c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace penwright
