/*
 * Ties the text form of a profile to its place on disk; loading turns a missing folder, an
 * unreadable file and a refused text alike into the default profile.
 */
#include "profile/profile_store.hpp"

#include "profile/data_folder.hpp"
#include "profile/file_access.hpp"
#include "profile/profile_file.hpp"

namespace penwright {

UserProfile load_profile() {
    const auto path = profile_path();
    if (!path) return {};
    const auto text = read_file(*path);
    if (!text) return {};
    return parse_profile(*text).value_or(UserProfile{});
}

IoResult save_profile(const UserProfile& profile) {
    const auto path = profile_path();
    if (!path) return {};
    return replace_file(*path, serialize_profile(profile));
}

}  // namespace penwright
