/*
 * Finds, saves, removes and checks the service's API key, with keyring and network calls on
 * detached workers so that the frame does not wait for them. A worker owns copies of what it needs
 * and sends one result through a channel; pump_key_answers takes it and hands keyring results to
 * found, saved or removed, which update the shared state. The counters keyring_number and
 * check_number name the latest call of each sort, and an answer with another number is dropped.
 * The run's key is w.api_key, with its origin in k.source, and a key from the environment is not
 * replaced by saving another.
 */
#include "app/service/api_key_actions.hpp"

#include <utility>

#include "app/service/writing_service.hpp"
#include "common/detached_worker.hpp"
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

void tell(ApiKeyState& k, std::string text, bool error) {
    k.note = std::move(text);
    k.note_is_error = error;
}

// The flag only asks the worker to stop; it guards no other data, so relaxed order is enough. The
// worker holds its own shared_ptr, so the flag outlives the reset here. An answer sent before the
// worker saw the flag is caught by the raised number.
void end_check(ApiKeyState& k) {
    if (k.check_stop) k.check_stop->store(true, std::memory_order_relaxed);
    k.check_stop.reset();
    k.checking = false;
    ++k.check_number;  // whatever the stopped check still sends is dropped
}

// The saved key becomes the run's key, unless the environment variable wins.
void adopt(WritingService& w, std::string key, KeySource source) {
    ApiKeyState& k = w.key;
    wipe(k.entry);
    end_check(k);
    // The environment's key stays the run's key, so the saved one is not kept in memory, and
    // w.api_key and k.source are left as they are.
    if (k.source == KeySource::Environment) {
        wipe(key);
        return;
    }
    wipe(w.api_key);
    w.api_key = std::move(key);
    k.source = source;
}

// Runs `body` (owned copies only) on a worker; pump_key_rows takes what it
// returns. A call still under way is superseded, and what it brings is dropped.
template <typename Body>
void start_keyring_call(ApiKeyState& k, KeyringCall call, Body body) {
    k.keyring_call = call;
    // The number is raised while the closure is built, before the worker starts. If a Find went
    // out as 4 and a Save follows as 5, the answer numbered 4 no longer matches and is dropped.
    spawn_detached([tx = k.keyring_tx, number = ++k.keyring_number, call, body = std::move(body)]() mutable {
        KeyringCallResult result = body();
        result.number = number;
        result.call = call;
        tx.send(std::move(result));
    });
}

void save_entry(WritingService& w) {
    ApiKeyState& k = w.key;
    std::string key = trimmed_key(k.entry);
    if (key.empty()) return tell(k, "Paste your key into the field first.", true);
    k.note.reset();
    wipe(k.saving);
    // The worker wipes its own copy and its answer brings no key back. This second copy lets
    // saved() adopt exactly what was stored, whatever the field holds by then.
    k.saving = key;
    start_keyring_call(
        k, KeyringCall::Save,
        [keyring = k.keyring, name = std::string{names_of(w.settings.service).id}, key = std::move(key)]() mutable {
            KeyringCallResult result;
            // The file is removed only after the keyring has taken the key, so a failed save
            // leaves an older key in the file usable.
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

void saved(WritingService& w, const KeyringCallResult& result) {
    ApiKeyState& k = w.key;
    // Still the service the key was saved for: a change of service calls load_api_key, which
    // raises keyring_number and so outdates earlier answers.
    const ServiceKind service = w.settings.service;
    if (result.keyring_error) {
        wipe(k.saving);
        log().warn("API key not saved: {}", result.keyring_error->log_text());
        // The entry stays, masked, for the file.
        if (result.keyring_error->unavailable) k.keyring_unavailable = true;
        return tell(k, result.keyring_error->message, true);
    }
    k.keyring_unavailable = false;
    // A file left behind does not undo the save, because find_stored_key asks the keyring first.
    if (result.file_error) log().warn("Old API key file not removed: {}", *result.file_error);
    log().info("API key for {} saved in the keyring", names_of(service).id);
    const bool overridden = k.source == KeySource::Environment;
    adopt(w, std::exchange(k.saving, {}), KeySource::Keyring);
    tell(k,
         overridden ? std::string{"Saved in the keyring. While "} + names_of(service).key_variable +
                          " is set, the key from the environment variable is used."
                    : "Saved in the system's keyring.",
         false);
}

// Unlike save_entry this writes on the calling thread, so the outcome is known at once. If writing
// fails, the field keeps its text and the user can try again.
void keep_in_file(WritingService& w) {
    ApiKeyState& k = w.key;
    const ServiceKind service = w.settings.service;
    std::string key = trimmed_key(k.entry);
    if (key.empty()) return tell(k, "Paste your key into the field first.", true);
    if (auto saved = save_key_file(names_of(service).id, key); !saved) {
        wipe(key);
        log().warn("API key file not written: {}", saved.error().text());
        return tell(k, "The key could not be saved in its file: " + saved.error().text(), true);
    }
    log().info("API key for {} saved in its file, readable by the user alone", names_of(service).id);
    adopt(w, std::move(key), KeySource::File);
    tell(k, "Saved in a file only you can read.", false);
}

void remove_key(WritingService& w) {
    ApiKeyState& k = w.key;
    k.note.reset();
    start_keyring_call(k, KeyringCall::Remove,
                       [keyring = k.keyring, name = std::string{names_of(w.settings.service).id}] {
                           KeyringCallResult result;
                           // An unavailable keyring is no obstacle here: the key may be in the
                           // file, so the removal goes on there. Another keyring error ends it
                           // before the file is touched.
                           if (auto removed = keyring.remove(name); !removed && !removed.error().unavailable) {
                               result.keyring_error = removed.error();
                           } else if (auto removed_file = remove_key_file(name); !removed_file) {
                               result.file_error = removed_file.error().text();
                           }
                           return result;
                       });
}

void removed(WritingService& w, const KeyringCallResult& result) {
    ApiKeyState& k = w.key;
    if (result.keyring_error) {
        log().warn("API key not removed: {}", result.keyring_error->log_text());
        return tell(k, result.keyring_error->message, true);
    }
    if (result.file_error) {
        log().warn("API key file not removed: {}", *result.file_error);
        return tell(k, "The key's file could not be removed: " + *result.file_error, true);
    }
    log().info("API key for {} removed", names_of(w.settings.service).id);
    end_check(k);
    wipe(k.entry);
    // A key from the environment cannot be removed from here, so it stays the run's key even
    // though the saved one is gone.
    if (k.source != KeySource::Environment) {
        wipe(w.api_key);
        k.source = KeySource::Nowhere;
    }
    tell(k, "The key was removed.", false);
}

// A list of models that waits for the key (request_model_list), or went without
// the one now known, is asked for again.
void models_with_key(WritingService& w, bool key_changed) {
    // With requested at 0 no list was ever asked for, and the first one is left to the settings
    // section. Otherwise an unchanged key repeats the request only if one is still loading.
    if (w.models.requested != 0 && (key_changed || w.models.loading)) request_model_list(w);
}

// The key kept for the service, found by a worker. Until it comes, the run's key
// stays if it is the same service's.
void find_key(WritingService& w) {
    ApiKeyState& k = w.key;
    const ServiceKind service = w.settings.service;
    // The old service's key is dropped before the worker starts, so it cannot be used with the new
    // service while the search runs.
    if (k.service != service) {
        wipe(w.api_key);
        k.source = KeySource::Nowhere;
        k.service = service;
    }
    // The new call outdates a Save under way, whose answer would have been the one to take this
    // copy.
    wipe(k.saving);
    start_keyring_call(k, KeyringCall::Find, [keyring = k.keyring, service] {
        KeyringCallResult result;
        result.found = find_stored_key(service, keyring);
        return result;
    });
}

void found(WritingService& w, KeyringCallResult& result) {
    ApiKeyState& k = w.key;
    FoundKey& found = result.found;
    // Compared before the wipe, which empties the old key. If nothing was found, the run's key
    // ends up empty and its source Nowhere.
    const bool changed = found.key != w.api_key;
    wipe(w.api_key);
    w.api_key = std::move(found.key);
    k.source = found.source;
    k.keyring_unavailable = found.keyring_error && found.keyring_error->unavailable;
    if (found.keyring_error) log().warn("{}", found.keyring_error->log_text());
    log().info("API key for {} from {}", names_of(w.settings.service).id, source_words(k.source));
    models_with_key(w, changed);
}

// Asks the service for its models with the key in the field, or with the run's
// key when the field is empty.
void start_check(WritingService& w) {
    ApiKeyState& k = w.key;
    // Only a truly empty field falls back to the run's key. A field of blanks is trimmed to
    // nothing and gets the message below.
    std::string key = k.entry.empty() ? w.api_key : trimmed_key(k.entry);
    if (key.empty()) return tell(k, "Paste your key into the field first.", true);
    // Must come before the lines that follow: it clears `checking` and raises check_number, which
    // the worker then captures as its own.
    end_check(k);
    k.checking = true;
    k.note.reset();
    k.check_stop = std::make_shared<std::atomic<bool>>(false);
    spawn_detached([tx = k.check_tx, number = k.check_number, stop = k.check_stop, config = exchange_config(w),
                    key = std::move(key)]() mutable {
        auto models = list_models(config, key, [&stop] { return stop->load(std::memory_order_relaxed); });
        wipe(key);
        tx.send(KeyCheckResult{number, config.service, std::move(models)});
    });
}

std::string works_text(std::size_t models) {
    return "The key works: " + std::to_string(models) + (models == 1 ? " model." : " models.");
}

}  // namespace

void load_api_key(WritingService& w) {
    ApiKeyState& k = w.key;
    end_check(k);
    const ServiceKind service = w.settings.service;
    std::string key = api_key_from_environment(service);
    if (key.empty()) return find_key(w);
    // Nothing to wait for: a keyring call still under way is dropped.
    const bool was_finding = k.keyring_call == KeyringCall::Find;
    k.keyring_call.reset();
    ++k.keyring_number;
    wipe(k.saving);
    wipe(w.api_key);
    w.api_key = std::move(key);
    k.source = KeySource::Environment;
    k.service = service;
    log().info("API key for {} from {}", names_of(service).id, source_words(k.source));
    if (was_finding) models_with_key(w, false);
}

void pump_key_answers(WritingService& w) {
    ApiKeyState& k = w.key;
    while (auto result = k.keyring_rx.try_recv()) {
        // A dropped Find may carry a key, so it is wiped before the result goes.
        if (result->number != k.keyring_number || !k.keyring_call) {
            wipe(result->found.key);
            continue;
        }
        k.keyring_call.reset();
        switch (result->call) {
            case KeyringCall::Find: found(w, *result); break;
            case KeyringCall::Save: saved(w, *result); break;
            case KeyringCall::Remove: removed(w, *result); break;
        }
    }
    while (auto result = k.check_rx.try_recv()) {
        if (result->number != k.check_number || !k.checking) continue;
        k.checking = false;
        k.check_stop.reset();
        if (result->models) {
            // The models are counted here, before take_model_list is given the list by move.
            tell(k, works_text(result->models->size()), false);
            // The list the key opened fills the model choice, if the service is still the one checked.
            if (result->service == w.settings.service) take_model_list(w, std::move(result->models));
        } else {
            // Not the service's words: some of them quote part of the key.
            log().warn("Key check: the service gave no list of models");
            tell(k, service_error_words(w, result->models.error()), true);
        }
    }
}

void save_key(WritingService& w) { save_entry(w); }

void keep_key_in_file(WritingService& w) { keep_in_file(w); }

void remove_saved_key(WritingService& w) { remove_key(w); }

void check_key(WritingService& w) { start_check(w); }

}  // namespace penwright
