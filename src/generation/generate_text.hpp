#pragma once

#include <string>

#include "generation/api_config.hpp"
#include "generation/generation_outcome.hpp"
#include "profile/user_profile.hpp"

namespace penwright {

// Asks the Messages API for the text of `instructions` as the person of `profile`,
// and returns the cleaned answer or the error message for the user. Blocks for
// the whole exchange; never throws.
GenerationOutcome generate_text(const std::string& api_key, const std::string& instructions,
                                std::string system_prompt, UserProfile profile,
                                const ApiConfig& config);

}  // namespace penwright
