#pragma once

#include <string>
#include <string_view>

#include "generation/text_format.hpp"
#include "profile/user_profile.hpp"

namespace penwright {

// "\n[User Profile]\nName: ...\nGender: ...\nWriting Style: ...\nExtra Info: ...\n",
// every value exactly as stored.
std::string build_profile_block(const UserProfile& profile);

// The system text of a request: `system_prompt` trimmed, a line break, then the
// profile block; for plain text, then a blank line and PLAIN_TEXT_REQUEST.
std::string build_system_text(std::string_view system_prompt, const UserProfile& profile,
                              TextFormat format = TextFormat::AsWritten);

}  // namespace penwright
