#pragma once

#include "profile/user_profile.hpp"

namespace penwright {

inline constexpr int MIN_EXTRA_INFO_WORDS = 50;

// Incomplete: a name is empty, or extra_info has fewer than 50 words (pieces
// between runs of Unicode white space).
bool profile_is_complete(const UserProfile& profile);

}  // namespace penwright
