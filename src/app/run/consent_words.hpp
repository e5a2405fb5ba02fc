#pragma once

#include <string>

#include "typing/desktop_consent.hpp"

namespace penwright {

// Why a run on a desktop that asks first ended before its countdown, in words.
std::string grant_failure_message(const GrantFailure& failure);

// The question before typing when the desktop's layout lacks some of the text's
// characters, or, with `keys_of_layout`, the user's layout that a run types the
// keys of.
std::string untypeable_message(const std::u32string& missing, bool keys_of_layout = false);

}  // namespace penwright
