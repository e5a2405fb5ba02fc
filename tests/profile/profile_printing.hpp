#pragma once

#include <ostream>

#include "profile/profile_file.hpp"

namespace penwright {

// Failure messages show a profile as its file text rather than as raw bytes.
inline void PrintTo(const UserProfile& profile, std::ostream* os) { *os << serialize_profile(profile); }

}  // namespace penwright
