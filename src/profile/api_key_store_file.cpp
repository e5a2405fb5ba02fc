/*
 * Keeps each service's key in a file of its own in the data folder. The operations all get their
 * path from key_file_path and differ in how they answer a missing folder: reading finds nothing,
 * saving fails, removing succeeds.
 */
#include <string>

#include "profile/api_key_store.hpp"
#include "profile/data_folder.hpp"
#include "profile/file_access.hpp"

namespace penwright {

std::optional<std::filesystem::path> key_file_path(std::string_view service) {
    const auto folder = data_dir();
    if (!folder) return std::nullopt;
    return *folder / ("api-key." + std::string{service} + ".secret");
}

std::optional<std::string> read_key_file(std::string_view service) {
    const auto path = key_file_path(service);
    if (!path) return std::nullopt;
    return read_file(*path);
}

IoResult save_key_file(std::string_view service, std::string_view key) {
    const auto path = key_file_path(service);
    // Code 0, as no system call has failed here.
    if (!path) return std::unexpected(IoError{0, "there is no data folder"});
    return replace_private_file(*path, key);
}

IoResult remove_key_file(std::string_view service) {
    const auto path = key_file_path(service);
    // Without a folder there can be no file to remove.
    if (!path) return {};
    return remove_file(*path);
}

}  // namespace penwright
