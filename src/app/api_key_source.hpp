#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generation/api_config.hpp"
#include "profile/api_key_store.hpp"
#include "typing/channel.hpp"

namespace penwright {

// The services as a user reads them, in the order they are offered.
struct ServiceTitle {
    ServiceKind kind;
    const char* title;
};
inline constexpr std::array<ServiceTitle, 2> SERVICE_TITLES{{
    {ServiceKind::AnthropicMessages, "Anthropic Messages API"},
    {ServiceKind::OpenAiCompatible, "OpenAI-compatible"},
}};
const char* service_title(ServiceKind kind);

// Not "None": X11 defines that name as a macro.
enum class KeySource { Nowhere, Environment, Keyring, File };

struct FoundKey {
    std::string key;  // empty with KeySource::Nowhere
    KeySource source = KeySource::Nowhere;
    // Why the keyring could not be read, when it could not.
    std::optional<KeyringError> keyring_error;
};

// The key a run uses for the service: its environment variable (api_key_variable)
// when it is set and not empty, else the keyring's, else the file's. The keyring
// is asked only when the variable is unset; asking it takes a round trip on the
// session bus.
FoundKey find_api_key(ServiceKind service);

// What is shown of a saved key: "…" and its last four characters.
std::string key_ending(std::string_view key);

// The key in a paste, without the spaces and line breaks around it.
std::string trimmed_key(std::string_view pasted);

// A service's error as the user reads it. Its hints name the environment
// variables; where the key or the model comes from Settings instead, they point
// there.
std::string with_settings_hints(std::string message, KeySource key_source, bool model_from_environment);

// Overwrites the text before it is dropped, so no copy of a key lingers in freed memory.
void wipe(std::string& text);

// What "Check" found for a service: the models it offers, or its error in words.
struct KeyCheckResult {
    std::uint64_t number = 0;
    ServiceKind service = ServiceKind::AnthropicMessages;
    std::expected<std::vector<std::string>, std::string> models;
};

// The key of the service in AppState::api_config: where it came from and what
// the user did with it. The key itself is AppState::api_key.
struct ApiKeyState {
    KeySource source = KeySource::Nowhere;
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
