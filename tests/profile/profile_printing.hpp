#pragma once

#include <ostream>
#include <string>

#include "profile/profile_file.hpp"

namespace penwright {

// The file of the default profile, byte for byte.
inline const std::string DEFAULT_FILE =
    "{\n"
    "  \"first_name\": \"\",\n"
    "  \"last_name\": \"\",\n"
    "  \"dob\": \"\",\n"
    "  \"gender\": \"Male\",\n"
    "  \"writing_style\": \"\",\n"
    "  \"extra_info\": \"\",\n"
    "  \"typing_speed_wpm\": 60\n"
    "}";

// Failure messages show a profile as its file text rather than as raw bytes.
inline void PrintTo(const UserProfile& profile, std::ostream* os) { *os << serialize_profile(profile); }

}  // namespace penwright
