#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "profile/api_key_store.hpp"
#include "typing/channel.hpp"

namespace penwright {

// A writing service as its key is kept: the name the keyring and the settings
// use, the name a user reads, and the environment variable that overrides the
// stored key.
struct KeyedService {
    std::string_view name;
    const char* title;
    const char* env_var;
};

inline constexpr std::array<KeyedService, 2> KEYED_SERVICES{{
    {"anthropic", "Anthropic Messages API", "ANTHROPIC_API_KEY"},
    {"openai_compatible", "OpenAI-compatible", "OPENAI_API_KEY"},
}};

// The row of `name`; the first one for a name not in the table.
const KeyedService& keyed_service(std::string_view name);

enum class KeySource { None, Environment, Keyring, File };

struct FoundKey {
    std::string key;  // empty with KeySource::None
    KeySource source = KeySource::None;
    // Why the keyring could not be read, when it could not.
    std::optional<KeyringError> keyring_error;
};

// The key a run uses for the service: the environment variable when it is set
// and not empty, else the keyring's, else the file's. The keyring is asked only
// when the variable is unset; asking it may take a round trip on the session bus.
FoundKey find_api_key(std::string_view service);

// What is shown of a saved key: "…" and its last four characters.
std::string key_ending(std::string_view key);

// The key in a paste, without the spaces and line breaks around it.
std::string trimmed_key(std::string_view pasted);

// Overwrites the text before it is dropped, so no copy of a key lingers in freed memory.
void wipe(std::string& text);

// What "Check" found: the number of models the service offers, or its error in words.
struct KeyCheckResult {
    std::uint64_t number = 0;
    std::expected<std::size_t, std::string> models;
};

// The key of the service chosen in Settings: where it came from and what the
// user did with it. The key itself is AppState::api_key.
struct ApiKeyState {
    std::string service{KEYED_SERVICES[0].name};
    KeySource source = KeySource::None;
    // No keyring answers on this desktop: the file is offered instead.
    bool keyring_unavailable = false;
    // The masked field's text until it is saved.
    std::string entry;
    // The outcome of the last Save, Remove or Check, in words.
    std::optional<std::string> note;
    bool note_is_error = false;

    std::uint64_t check_number = 0;
    bool checking = false;
    // Set to end the check under way when another begins or the key goes.
    std::shared_ptr<std::atomic<bool>> check_stop;
    Sender<KeyCheckResult> check_tx;
    Receiver<KeyCheckResult> check_rx;

    ApiKeyState(Sender<KeyCheckResult> tx, Receiver<KeyCheckResult> rx)
        : check_tx(std::move(tx)), check_rx(std::move(rx)) {}
};

}  // namespace penwright
