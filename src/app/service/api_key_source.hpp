#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.hpp"
#include "generation/api_config.hpp"
#include "generation/generation_outcome.hpp"
#include "profile/api_key_store.hpp"

namespace penwright {

// Not "None": X11 defines that name as a macro.
enum class KeySource { Nowhere, Environment, Keyring, File };

struct FoundKey {
    std::string key;  // empty with KeySource::Nowhere
    KeySource source = KeySource::Nowhere;
    // Why the keyring could not be read, when it could not.
    std::optional<KeyringError> keyring_error;
};

// The keyring as the key rows reach it: the system's (api_key_store.hpp) unless a
// test hands in its own. Only worker threads call it: with a locked keyring the
// desktop asks for its password, and the call waits for the user's answer.
struct Keyring {
    std::function<KeyringResult<std::optional<std::string>>(std::string_view service)> read = read_keyring_key;
    std::function<KeyringResult<void>(std::string_view service, std::string_view key)> save = save_keyring_key;
    std::function<KeyringResult<void>(std::string_view service)> remove = remove_keyring_key;
};

// The key kept for the service: the keyring's, else its file's. A run's key comes
// from the service's environment variable (api_key_variable) before these, and
// the keyring is asked only when the variable is unset.
FoundKey find_stored_key(ServiceKind service, const Keyring& keyring);

// What is shown of a saved key: "…" and its last four characters.
std::string key_ending(std::string_view key);

// The key in a paste, without the spaces and line breaks around it.
std::string trimmed_key(std::string_view pasted);

// Where the key, the model and the address of a run come from.
struct HintSources {
    KeySource key = KeySource::Nowhere;
    bool model_from_environment = false;    // PENWRIGHT_MODEL
    bool address_from_environment = false;  // ANTHROPIC_BASE_URL
};

// A service's error as the user reads it: the error, then where to look, which
// names the environment variable only where the key, the model or the address
// comes from there, and Settings otherwise.
std::string error_with_hint(const ServiceError& error, ServiceKind service, const HintSources& sources);

// Overwrites the text before it is dropped, so no copy of a key lingers in freed memory.
void wipe(std::string& text);

// What "Check" found for a service: the models it offers, or its error in words.
struct KeyCheckResult {
    std::uint64_t number = 0;
    ServiceKind service = ServiceKind::AnthropicMessages;
    std::expected<std::vector<std::string>, ServiceError> models;
};

// A keyring call the key rows make on a worker thread.
enum class KeyringCall { Find, Save, Remove };

// What the worker of a keyring call found or did. Save and Remove also remove the
// key's file, which must not outlive the keyring's key.
struct KeyringCallResult {
    std::uint64_t number = 0;
    KeyringCall call = KeyringCall::Find;
    FoundKey found;                             // Find
    std::optional<KeyringError> keyring_error;  // Save, Remove
    std::optional<std::string> file_error;      // Save, Remove: the file could not be removed, and why
};

// The key of the chosen service: where it came from and what the user did with
// it. The key itself is WritingService::api_key.
struct ApiKeyState {
    KeySource source = KeySource::Nowhere;
    // The service whose key WritingService::api_key is.
    ServiceKind service = ServiceKind::AnthropicMessages;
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

    Keyring keyring;
    // The keyring call under way, if any; answers to older ones are dropped.
    std::optional<KeyringCall> keyring_call;
    std::uint64_t keyring_number = 0;
    // The key a Save under way stores; the run's key once it is stored.
    std::string saving;
    Sender<KeyringCallResult> keyring_tx;
    Receiver<KeyringCallResult> keyring_rx;

    ApiKeyState(Sender<KeyCheckResult> check_sender, Receiver<KeyCheckResult> check_receiver,
                Sender<KeyringCallResult> keyring_sender, Receiver<KeyringCallResult> keyring_receiver)
        : check_tx(std::move(check_sender)),
          check_rx(std::move(check_receiver)),
          keyring_tx(std::move(keyring_sender)),
          keyring_rx(std::move(keyring_receiver)) {}
};

}  // namespace penwright
