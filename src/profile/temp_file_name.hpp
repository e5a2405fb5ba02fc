#pragma once

#include <cstdint>
#include <filesystem>

// Names of the hidden files a save writes before renaming them over the profile:
// ".<file name>.tmp-" and twelve lower-case hexadecimal digits, in the same folder.
namespace penwright {

std::filesystem::path temp_file_name(const std::filesystem::path& target, std::uint64_t random);

// Whether `candidate` (a bare file name) is such a file of `target`: a save of
// this program that never reached its rename, if no live save holds it.
bool is_temp_file_name(const std::filesystem::path& target, const std::filesystem::path& candidate);

}  // namespace penwright
