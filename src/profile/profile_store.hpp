#pragma once

#include "common/io_error.hpp"
#include "profile/user_profile.hpp"

namespace penwright {

inline constexpr int MIN_EXTRA_INFO_WORDS = 50;

// The saved profile, or the default profile when there is no usable file. Never fails.
UserProfile load_profile();

// Writes the profile file. Success without writing when there is no data folder.
IoResult save_profile(const UserProfile& profile);

// Incomplete: a name is empty, or extra_info has fewer than 50 words (pieces
// between runs of Unicode white space).
bool profile_is_complete(const UserProfile& profile);

}  // namespace penwright
