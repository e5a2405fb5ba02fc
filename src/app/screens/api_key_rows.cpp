#include "app/screens/api_key_rows.hpp"

#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app_state.hpp"
#include "app/detached_worker.hpp"
#include "app/screens/widgets.hpp"
#include "app/screens/writing_service_section.hpp"
#include "common/log.hpp"
#include "generation/model_list.hpp"

namespace penwright {

namespace {

const char* source_words(KeySource source) {
    switch (source) {
        case KeySource::Nowhere: break;
        case KeySource::Environment: return "the environment variable";
        case KeySource::Keyring: return "the system's keyring";
        case KeySource::File: return "its file";
    }
    return "nowhere (none is set)";
}

std::string key_file_words(std::string_view service) {
    const auto path = key_file_path(service);
    return path ? reinterpret_cast<const char*>(path->u8string().c_str()) : std::string{"(no data folder)"};
}

void tell(ApiKeyState& k, std::string text, bool error) {
    k.note = std::move(text);
    k.note_is_error = error;
}

void end_check(ApiKeyState& k) {
    if (k.check_stop) k.check_stop->store(true, std::memory_order_relaxed);
    k.check_stop.reset();
    k.checking = false;
    ++k.check_number;  // whatever the stopped check still sends is dropped
}

// The saved key becomes the run's key, unless the environment variable wins.
void adopt(AppState& s, std::string key, KeySource source) {
    ApiKeyState& k = s.key;
    wipe(k.entry);
    end_check(k);
    if (k.source == KeySource::Environment) {
        wipe(key);
        return;
    }
    wipe(s.api_key);
    s.api_key = std::move(key);
    k.source = source;
}

// Runs `body` (owned copies only) on a worker; pump_key_rows takes what it
// returns. A call still under way is superseded, and what it brings is dropped.
template <typename Body>
void start_keyring_call(ApiKeyState& k, KeyringCall call, Body body) {
    k.keyring_call = call;
    spawn_detached([tx = k.keyring_tx, number = ++k.keyring_number, call, body = std::move(body)]() mutable {
        KeyringCallResult result = body();
        result.number = number;
        result.call = call;
        tx.send(std::move(result));
    });
}

void save_entry(AppState& s) {
    ApiKeyState& k = s.key;
    std::string key = trimmed_key(k.entry);
    if (key.empty()) return tell(k, "Paste your key into the field first.", true);
    k.note.reset();
    wipe(k.saving);
    k.saving = key;
    start_keyring_call(
        k, KeyringCall::Save,
        [keyring = k.keyring, name = std::string{service_name(s.api_config.service)}, key = std::move(key)]() mutable {
            KeyringCallResult result;
            if (auto saved = keyring.save(name, key); !saved) {
                result.keyring_error = saved.error();
            } else if (auto removed = remove_key_file(name); !removed) {
                // An older key in the file would come back if the keyring went away.
                result.file_error = removed.error().text();
            }
            wipe(key);
            return result;
        });
}

void saved(AppState& s, const KeyringCallResult& result) {
    ApiKeyState& k = s.key;
    const ServiceKind service = s.api_config.service;
    if (result.keyring_error) {
        wipe(k.saving);
        log().warn("API key not saved: {}", result.keyring_error->log_text());
        // The entry stays, masked, for the file.
        if (result.keyring_error->unavailable) k.keyring_unavailable = true;
        return tell(k, result.keyring_error->message, true);
    }
    k.keyring_unavailable = false;
    if (result.file_error) log().warn("Old API key file not removed: {}", *result.file_error);
    log().info("API key for {} saved in the keyring", service_name(service));
    const bool overridden = k.source == KeySource::Environment;
    adopt(s, std::exchange(k.saving, {}), KeySource::Keyring);
    tell(k,
         overridden ? std::string{"Saved in the keyring. While "} + api_key_variable(service) +
                          " is set, the key from the environment variable is used."
                    : "Saved in the system's keyring.",
         false);
}

void keep_in_file(AppState& s) {
    ApiKeyState& k = s.key;
    const ServiceKind service = s.api_config.service;
    std::string key = trimmed_key(k.entry);
    if (key.empty()) return tell(k, "Paste your key into the field first.", true);
    if (auto saved = save_key_file(service_name(service), key); !saved) {
        wipe(key);
        log().warn("API key file not written: {}", saved.error().text());
        return tell(k, "The key could not be saved in its file: " + saved.error().text(), true);
    }
    log().info("API key for {} saved in its file, readable by the user alone", service_name(service));
    adopt(s, std::move(key), KeySource::File);
    tell(k, "Saved in a file only you can read.", false);
}

void remove_key(AppState& s) {
    ApiKeyState& k = s.key;
    k.note.reset();
    start_keyring_call(k, KeyringCall::Remove,
                       [keyring = k.keyring, name = std::string{service_name(s.api_config.service)}] {
                           KeyringCallResult result;
                           if (auto removed = keyring.remove(name); !removed && !removed.error().unavailable) {
                               result.keyring_error = removed.error();
                           } else if (auto removed_file = remove_key_file(name); !removed_file) {
                               result.file_error = removed_file.error().text();
                           }
                           return result;
                       });
}

void removed(AppState& s, const KeyringCallResult& result) {
    ApiKeyState& k = s.key;
    if (result.keyring_error) {
        log().warn("API key not removed: {}", result.keyring_error->log_text());
        return tell(k, result.keyring_error->message, true);
    }
    if (result.file_error) {
        log().warn("API key file not removed: {}", *result.file_error);
        return tell(k, "The key's file could not be removed: " + *result.file_error, true);
    }
    log().info("API key for {} removed", service_name(s.api_config.service));
    end_check(k);
    wipe(k.entry);
    if (k.source != KeySource::Environment) {
        wipe(s.api_key);
        k.source = KeySource::Nowhere;
    }
    tell(k, "The key was removed.", false);
}

// A list of models that waits for the key (request_model_list), or went without
// the one now known, is asked for again.
void models_with_key(AppState& s, bool key_changed) {
    if (s.models.requested != 0 && (key_changed || s.models.loading)) request_model_list(s);
}

// The key kept for the service, found by a worker. Until it comes, the run's key
// stays if it is the same service's.
void find_key(AppState& s) {
    ApiKeyState& k = s.key;
    const ServiceKind service = s.api_config.service;
    if (k.service != service) {
        wipe(s.api_key);
        k.source = KeySource::Nowhere;
        k.service = service;
    }
    wipe(k.saving);
    start_keyring_call(k, KeyringCall::Find, [keyring = k.keyring, service] {
        KeyringCallResult result;
        result.found = find_stored_key(service, keyring);
        return result;
    });
}

void found(AppState& s, KeyringCallResult& result) {
    ApiKeyState& k = s.key;
    FoundKey& found = result.found;
    const bool changed = found.key != s.api_key;
    wipe(s.api_key);
    s.api_key = std::move(found.key);
    k.source = found.source;
    k.keyring_unavailable = found.keyring_error && found.keyring_error->unavailable;
    if (found.keyring_error) log().warn("{}", found.keyring_error->log_text());
    log().info("API key for {} from {}", service_name(s.api_config.service), source_words(k.source));
    models_with_key(s, changed);
}

// Asks the service for its models with the key in the field, or with the run's
// key when the field is empty.
void start_check(AppState& s) {
    ApiKeyState& k = s.key;
    std::string key = k.entry.empty() ? s.api_key : trimmed_key(k.entry);
    if (key.empty()) return tell(k, "Paste your key into the field first.", true);
    end_check(k);
    k.checking = true;
    k.note.reset();
    k.check_stop = std::make_shared<std::atomic<bool>>(false);
    spawn_detached([tx = k.check_tx, number = k.check_number, stop = k.check_stop, config = s.api_config,
                    key = std::move(key)]() mutable {
        auto models = list_models(config, key, [&stop] { return stop->load(std::memory_order_relaxed); });
        wipe(key);
        tx.send(KeyCheckResult{number, config.service, std::move(models)});
    });
}

std::string works_text(std::size_t models) {
    return "The key works: " + std::to_string(models) + (models == 1 ? " model." : " models.");
}

float button_row_width(std::initializer_list<const char*> labels) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 0.0f;
    for (const char* text : labels)
        width += ImGui::CalcTextSize(text).x + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
    return width;
}

}  // namespace

void load_api_key(AppState& s) {
    ApiKeyState& k = s.key;
    end_check(k);
    const ServiceKind service = s.api_config.service;
    std::string key = api_key_from_environment(service);
    if (key.empty()) return find_key(s);
    // Nothing to wait for: a keyring call still under way is dropped.
    const bool was_finding = k.keyring_call == KeyringCall::Find;
    k.keyring_call.reset();
    ++k.keyring_number;
    wipe(k.saving);
    wipe(s.api_key);
    s.api_key = std::move(key);
    k.source = KeySource::Environment;
    k.service = service;
    log().info("API key for {} from {}", service_name(service), source_words(k.source));
    if (was_finding) models_with_key(s, false);
}

void pump_key_rows(AppState& s) {
    ApiKeyState& k = s.key;
    while (auto result = k.keyring_rx.try_recv()) {
        if (result->number != k.keyring_number || !k.keyring_call) {
            wipe(result->found.key);
            continue;
        }
        k.keyring_call.reset();
        switch (result->call) {
            case KeyringCall::Find: found(s, *result); break;
            case KeyringCall::Save: saved(s, *result); break;
            case KeyringCall::Remove: removed(s, *result); break;
        }
    }
    while (auto result = k.check_rx.try_recv()) {
        if (result->number != k.check_number || !k.checking) continue;
        k.checking = false;
        k.check_stop.reset();
        if (result->models) {
            tell(k, works_text(result->models->size()), false);
            // The list the key opened fills the model choice, if the service is still the one checked.
            if (result->service == s.api_config.service) take_model_list(s, std::move(result->models));
        } else {
            // Not the service's words: some of them quote part of the key.
            log().warn("Key check: the service gave no list of models");
            tell(k, with_settings_hints(result->models.error(), k.source, !model_from_environment().empty()), true);
        }
    }
}

void draw_api_key_rows(AppState& s) {
    ApiKeyState& k = s.key;
    const ServiceKind service = s.api_config.service;
    ImGui::PushID("api_key_rows");

    switch (k.source) {
        case KeySource::Environment:
            label(std::string{"Using the key from the environment variable "} + api_key_variable(service) + ".");
            break;
        case KeySource::Keyring:
            label("Your key " + key_ending(s.api_key) + " is kept in the system's keyring.");
            break;
        case KeySource::File:
            label("Your key " + key_ending(s.api_key) +
                  " is kept in a file only you can read: " + key_file_words(service_name(service)));
            break;
        case KeySource::Nowhere:
            label(k.keyring_call == KeyringCall::Find ? "Looking for a saved key..." : "No API key is saved yet.");
            break;
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("API key:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(
        std::max(points(120.0f), ImGui::GetContentRegionAvail().x - button_row_width({"Save", "Check", "Remove"})));
    // While the keyring is busy nothing else changes the key.
    const bool busy = k.keyring_call.has_value();
    ImGui::BeginDisabled(busy);
    // Masked; Dear ImGui takes a paste into it but copies nothing out of it.
    ImGui::InputTextWithHint("##api_key", "Paste your key here", &k.entry, ImGuiInputTextFlags_Password);
    ImGui::SameLine();
    if (button("Save", "Keeps the key in the system's keyring; it is never shown again.")) save_entry(s);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(k.checking);
    if (button("Check", "Asks the service for its list of models with the key; no text is written.")) start_check(s);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy || k.source == KeySource::Nowhere);
    if (button("Remove", "Removes the saved key from the keyring and from its file.")) remove_key(s);
    ImGui::EndDisabled();

    if (k.keyring_unavailable && k.source != KeySource::File) {
        coloured_label(AMBER, "No keyring (Secret Service) answers on this desktop, so the key cannot be kept there.");
        ImGui::BeginDisabled(busy);
        if (button("Keep it in a file only you can read",
                   "Saves the key in the data folder, in a file that only your user account can read.")) {
            keep_in_file(s);
        }
        ImGui::EndDisabled();
        label("The file: " + key_file_words(service_name(service)));
    }
    if (k.keyring_call == KeyringCall::Save) {
        label("Saving the key...");
    } else if (k.keyring_call == KeyringCall::Remove) {
        label("Removing the key...");
    } else if (k.checking) {
        label("Checking the key...");
    } else if (k.note) {
        coloured_label(k.note_is_error ? RED : GREEN, *k.note);
    }
    ImGui::PopID();
}

}  // namespace penwright
