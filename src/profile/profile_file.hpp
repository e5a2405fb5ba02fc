#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "profile/user_profile.hpp"

namespace penwright {

// The file text of a profile, byte for byte as the file holds it.
std::string serialize_profile(const UserProfile& profile);

// The profile a file holds, or nothing when the text is unusable in any way.
std::optional<UserProfile> parse_profile(std::string_view text);

}  // namespace penwright
