#pragma once

#include <optional>
#include <string>

#include "typing/remote_clients.hpp"
#include "typing/typing_method.hpp"

namespace penwright {

// How a run types into its target, and the words the status line gives for it
// (empty where it types as it always does: characters into an ordinary window).
struct MethodDecision {
    TypingMethod method = TypingMethod::Characters;
    std::string words;
};

// The method for a target, given the user's choice and the remote-desktop or
// virtual-machine client the target belongs to, if any.
MethodDecision decide_typing_method(TypingMethodChoice choice, const std::optional<RemoteClient>& client);

// Said instead where the keyboard cannot send the keys of a layout.
inline constexpr const char* KEYS_UNAVAILABLE_WORDS = "Typing characters: keyboard keys cannot be sent here.";

}  // namespace penwright
