/*
 * Chooses between keys and characters from the user's setting and the remote client, if any, and
 * words the status line; only under Automatic does the client decide the method.
 */
#include "typing/method_choice.hpp"

namespace penwright {
namespace {

std::string what_it_is(const RemoteClient& client) {
    return (client.kind == RemoteClient::Kind::RemoteDesktop ? "a remote desktop (" : "a virtual machine (") +
           client.name + ")";
}

}  // namespace

MethodDecision decide_typing_method(TypingMethodChoice choice, const std::optional<RemoteClient>& client) {
    switch (choice) {
        case TypingMethodChoice::Automatic:
            if (!client) return {};
            return {TypingMethod::Keys, "Typing as keyboard keys: the window is " + what_it_is(*client) + "."};
        case TypingMethodChoice::Keys:
            return {TypingMethod::Keys, "Typing as keyboard keys, as chosen under Typing method."};
        case TypingMethodChoice::Characters:
            if (!client) return {};
            return {TypingMethod::Characters, "Typing characters, as chosen under Typing method, into " +
                                                  what_it_is(*client) + ": some may not arrive."};
    }
    // Reached only by a value outside the enumerators; it falls back to typing characters, with no
    // words.
    return {};
}

}  // namespace penwright
