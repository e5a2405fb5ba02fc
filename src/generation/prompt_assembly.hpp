#pragma once

#include <string>
#include <string_view>

#include "profile/user_profile.hpp"

namespace penwright {

// "\n[User Profile]\nName: ...\nGender: ...\nWriting Style: ...\nExtra Info: ...\n",
// every value exactly as stored.
std::string build_profile_block(const UserProfile& profile);

// The system text of a request: `system_prompt` trimmed, a line break, then the
// profile block.
std::string build_system_text(std::string_view system_prompt, const UserProfile& profile);

}  // namespace penwright
