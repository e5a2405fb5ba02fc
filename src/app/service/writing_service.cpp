#include "app/service/writing_service.hpp"

#include <utility>

#include "app/service/api_key_actions.hpp"
#include "app/service/settings_store.hpp"
#include "common/detached_worker.hpp"
#include "common/log.hpp"
#include "generation/model_list.hpp"

namespace penwright {
namespace {

void show_model_list(WritingService& w, std::expected<std::vector<std::string>, ServiceError> models) {
    w.models.loading = false;
    if (models) {
        w.models.ids = std::move(*models);
        w.models.error.reset();
        w.models.listed = true;
        log().info("The service offers {} models", w.models.ids.size());
    } else {
        w.models.error = service_error_words(w, models.error());
        // Not the service's words: some of them quote part of the key.
        log().info("The service gave no list of models");
    }
}

// A new service or address: what it offers is not known yet. A list that was
// asked for is asked again; one never asked for waits for Settings.
void forget_model_list(WritingService& w) {
    const bool was_asked = w.models.requested != 0;
    w.models.ids.clear();
    w.models.error.reset();
    w.models.listed = false;
    if (was_asked) request_model_list(w);
}

}  // namespace

WritingService::WritingService(const std::function<void()>& wake)
    : WritingService(make_channel<KeyCheckResult>(wake), make_channel<KeyringCallResult>(wake),
                     make_channel<ModelListResult>(wake)) {}

WritingService::WritingService(std::pair<Sender<KeyCheckResult>, Receiver<KeyCheckResult>> checks,
                               std::pair<Sender<KeyringCallResult>, Receiver<KeyringCallResult>> keyring_calls,
                               std::pair<Sender<ModelListResult>, Receiver<ModelListResult>> model_lists)
    : key(std::move(checks.first), std::move(checks.second), std::move(keyring_calls.first),
          std::move(keyring_calls.second)),
      models_tx(std::move(model_lists.first)),
      models_rx(std::move(model_lists.second)) {}

ApiConfig exchange_config(const WritingService& w) {
    return api_config_with_environment(w.settings.service, w.settings.base_url, w.settings.model);
}

IoResult choose_service(WritingService& w, ServiceKind kind) {
    Settings& s = w.settings;
    if (kind == s.service) return {};
    // An address and a model belong to the service they were chosen for.
    // Only a choice is kept: the defaults need no entry in the file.
    if (!s.base_url.empty() || !s.model.empty()) {
        s.remembered[s.service] = ServiceChoice{std::move(s.base_url), std::move(s.model)};
    } else {
        s.remembered.erase(s.service);
    }
    ServiceChoice back;
    if (const auto found = s.remembered.find(kind); found != s.remembered.end()) {
        back = std::move(found->second);
        s.remembered.erase(found);
    }
    s.service = kind;
    s.base_url = std::move(back.base_url);
    s.model = std::move(back.model);
    w.key.note.reset();
    const IoResult saved = save_settings(s);
    load_api_key(w);
    forget_model_list(w);
    return saved;
}

IoResult address_changed(WritingService& w) {
    const IoResult saved = save_settings(w.settings);
    forget_model_list(w);
    return saved;
}

IoResult model_chosen(WritingService& w, std::string model) {
    w.settings.model = std::move(model);
    return save_settings(w.settings);
}

void request_model_list(WritingService& w) {
    const std::uint64_t request = ++w.models.requested;
    w.models.loading = true;
    w.models.error.reset();
    // The service's key is still being looked for: asked once it is known.
    if (w.key.keyring_call == KeyringCall::Find) return;
    spawn_detached([tx = w.models_tx, request, config = exchange_config(w), key = w.api_key]() mutable {
        tx.send(ModelListResult{request, list_models(config, key, {})});
        wipe(key);
    });
}

bool pump_model_list(WritingService& w) {
    bool took = false;
    while (std::optional<ModelListResult> result = w.models_rx.try_recv()) {
        if (result->request != w.models.requested) continue;  // for a service or address no longer chosen
        show_model_list(w, std::move(result->models));
        took = true;
    }
    return took;
}

void take_model_list(WritingService& w, std::expected<std::vector<std::string>, ServiceError> models) {
    ++w.models.requested;  // what an earlier request brings is older than this
    show_model_list(w, std::move(models));
}

bool can_ask_service(const WritingService& w) {
    return !w.api_key.empty() ||
           (w.settings.service == ServiceKind::OpenAiCompatible && !exchange_config(w).base_url.empty());
}

std::string service_error_words(const WritingService& w, const ServiceError& error) {
    return error_with_hint(
        error, w.settings.service,
        {w.key.source, !model_from_environment().empty(), !base_url_from_environment(w.settings.service).empty()});
}

}  // namespace penwright
