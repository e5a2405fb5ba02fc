/*
 * Turns a failed request for consent, or a list of characters that cannot be typed, into sentences
 * for the user; both functions depend on their arguments alone.
 */
#include "app/run/consent_words.hpp"

#include "common/utf8.hpp"

namespace penwright {

std::string grant_failure_message(const GrantFailure& failure) {
    using Kind = GrantFailure::Kind;
    switch (failure.kind) {
        case Kind::Refused: return "The desktop did not allow Penwright to type, so nothing was typed.";
        case Kind::Unavailable:
            return "This desktop lets no program type into its windows (" + failure.message +
                   "), so nothing was typed.";
        // Stopped shares the general sentence with Failed; a caller that wants silence after a
        // stop must check the kind first.
        case Kind::Stopped: break;
        case Kind::Failed: break;
    }
    return "The desktop could not give Penwright a keyboard (" + failure.message + "), so nothing was typed.";
}

std::string untypeable_message(const std::u32string& missing, bool keys_of_layout) {
    std::string shown;
    for (const char32_t c : missing) {
        if (!shown.empty()) shown += ' ';
        shown += encode_utf8(c);
    }
    // The parentheses matter: without them + would bind to the second literal only, and a true
    // keys_of_layout would lose the characters and the question.
    return (keys_of_layout ? "Your keyboard layout has no keys for these characters: "
                           : "This desktop cannot type these characters with its keyboard layout: ") +
           shown +
           ". The whole text is on the clipboard. Type the rest, leaving them out, or cancel?";
}

}  // namespace penwright
