#pragma once

#include "common/io_error.hpp"
#include "profile/user_profile.hpp"

namespace penwright {

// The saved profile, or the default profile when there is no usable file. Never fails.
UserProfile load_profile();

// Writes the profile file. Success without writing when there is no data folder.
IoResult save_profile(const UserProfile& profile);

}  // namespace penwright
