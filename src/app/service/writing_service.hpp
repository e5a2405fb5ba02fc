#pragma once

#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/service/api_key_source.hpp"
#include "app/service/model_choices.hpp"
#include "app/service/settings_file.hpp"
#include "common/channel.hpp"
#include "common/io_error.hpp"
#include "generation/api_config.hpp"

namespace penwright {

// The writing service as the user chose it: the choices settings.json holds, the
// run's key and where it came from, the models the service offers. Changed only
// through the functions of this room (here and api_key_actions.hpp), which keep
// them in step; a run's exchange settings are derived from them at Start.
struct WritingService {
    // How runs treat their text and which service writes it, as settings.json holds
    // it; each run takes a copy at Start.
    Settings settings;
    // The run's key, from where `key.source` says. Never logged.
    std::string api_key;
    ApiKeyState key;
    // The chosen service's models, for Settings.
    ModelChoices models;
    Sender<ModelListResult> models_tx;
    Receiver<ModelListResult> models_rx;

    // Fresh channels; each send calls `wake`, which may be empty. Nothing is loaded.
    explicit WritingService(const std::function<void()>& wake = {});

private:
    WritingService(std::pair<Sender<KeyCheckResult>, Receiver<KeyCheckResult>> checks,
                   std::pair<Sender<KeyringCallResult>, Receiver<KeyringCallResult>> keyring_calls,
                   std::pair<Sender<ModelListResult>, Receiver<ModelListResult>> model_lists);
};

// What a run's exchange asks: the chosen service, address and model, each
// overridden by its environment variable when that is set (ANTHROPIC_BASE_URL,
// PENWRIGHT_MODEL), with the fixed time limits.
ApiConfig exchange_config(const WritingService& w);

// Makes `kind` the chosen service, from the first-start key step and Settings
// alike: the address and model chosen for the service left are remembered, the
// ones chosen for `kind` before come back, its key is looked for (load_api_key),
// and a list of models asked for earlier is asked for again. Saves the settings;
// fails, in its error, when they could not be saved (the choice holds anyway).
IoResult choose_service(WritingService& w, ServiceKind kind);

// After the address or the model changed: saved, and what the service offers is
// asked again when the address changed.
IoResult address_changed(WritingService& w);
IoResult model_chosen(WritingService& w, std::string model);

// Asks the chosen service for its models on a worker; the list arrives on
// models_rx and pump_model_list takes it. A list asked for earlier is dropped.
// While the key is looked for, the list waits for it (load_api_key).
void request_model_list(WritingService& w);

// Takes the lists that arrived; true when one did. Called each frame.
bool pump_model_list(WritingService& w);

// A list got by other means (Check lists the models to try the key): shown as if
// request_model_list had fetched it.
void take_model_list(WritingService& w, std::expected<std::vector<std::string>, ServiceError> models);

// Whether the service can be asked at all: it has a key, or it is a server that
// may take none at an address the user gave.
bool can_ask_service(const WritingService& w);

// A service's error as the user reads it: its hint points to where the key or the
// model really comes from (the environment variable, or Settings).
std::string service_error_words(const WritingService& w, const ServiceError& error);

}  // namespace penwright
