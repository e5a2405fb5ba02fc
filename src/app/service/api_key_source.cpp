/*
 * Looks up a stored key and handles its text: trimming a paste, shortening it for display and
 * overwriting it after use. The keyring comes before the key's file, and a failure of the keyring
 * is reported beside whatever the file gave. Service errors get a hint that depends on where the
 * setting came from.
 */
#include "app/service/api_key_source.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "generation/message_with_hint.hpp"

namespace penwright {

FoundKey find_stored_key(ServiceKind service, const Keyring& keyring) {
    const std::string_view name = names_of(service).id;
    FoundKey found;
    auto stored = keyring.read(name);
    // Three tests: the call worked, an entry exists, and it is not empty. An empty entry counts as
    // none, so the file is tried next.
    if (stored && *stored && !(*stored)->empty()) {
        found.key = std::move(**stored);
        found.source = KeySource::Keyring;
        return found;
    }
    if (!stored) found.keyring_error = stored.error();
    // A file with nothing but blanks trims to an empty key, and the source stays Nowhere.
    if (auto in_file = read_key_file(name)) {
        found.key = trimmed_key(*in_file);
        wipe(*in_file);
        if (!found.key.empty()) found.source = KeySource::File;
    }
    return found;
}

std::string key_ending(std::string_view key) {
    const std::vector<char32_t> chars = decode_utf8(key);
    // Counted in decoded characters, not bytes, so none is cut in half. "abcdef" gives "…cdef";
    // the minimum keeps a shorter key from reaching before its start.
    const std::size_t shown = std::min<std::size_t>(chars.size(), 4);
    return "\u2026" + encode_utf8(std::vector<char32_t>(chars.end() - static_cast<std::ptrdiff_t>(shown), chars.end()));
}

std::string trimmed_key(std::string_view pasted) {
    constexpr std::string_view SPACE = " \t\r\n";
    const auto first = pasted.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return {};
    const auto last = pasted.find_last_not_of(SPACE);
    // For "  ab c\n" first is 2 and last is 5, so 4 characters remain: "ab c". Blanks inside are
    // kept.
    return std::string{pasted.substr(first, last - first + 1)};
}

void wipe(std::string& text) {
    // Comes before clear(), which resets the length but need not overwrite the characters in the
    // buffer.
    std::fill(text.begin(), text.end(), '\0');
    // Keeps the compiler from dropping the stores to a string about to be cleared.
    asm volatile("" : : "r"(text.data()) : "memory");
    text.clear();
}

std::string error_with_hint(const ServiceError& error, ServiceKind service, const HintSources& sources) {
    switch (error.hint) {
        case ServiceHint::Key:
            return message_with_hint(error.message,
                                     sources.key == KeySource::Environment
                                         ? std::string{"Check the key in "} + names_of(service).key_variable + "."
                                         : std::string{"Check the API key in Settings."});
        case ServiceHint::Model:
            return message_with_hint(error.message, sources.model_from_environment
                                                        ? "Check the model name in PENWRIGHT_MODEL."
                                                        : "Check the model in Settings.");
        case ServiceHint::Address:
            return message_with_hint(error.message, sources.address_from_environment
                                                        ? "Check ANTHROPIC_BASE_URL."
                                                        : "Check the address in Settings.");
        case ServiceHint::Nothing: break;
    }
    return error.message;
}

}  // namespace penwright
