#include "app/screens/writing_service_section.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/run/run_controller.hpp"
#include "app/screens/api_key_rows.hpp"
#include "app/screens/widgets.hpp"
#include "app/service/api_key_source.hpp"
#include "app/service/settings_store.hpp"
#include "common/log.hpp"
#include "generation/anthropic/messages_service.hpp"
#include "generation/language_service.hpp"
#include "generation/model_list.hpp"
#include "generation/request_checks.hpp"

namespace penwright {

namespace {

constexpr std::array<std::pair<ServiceKind, const char*>, 2> SERVICE_NAMES{{
    {ServiceKind::AnthropicMessages, "Anthropic Messages API"},
    {ServiceKind::OpenAiCompatible, "OpenAI-compatible"},
}};

const char* name_of(ServiceKind kind) {
    for (const auto& [value, name] : SERVICE_NAMES) {
        if (value == kind) return name;
    }
    return SERVICE_NAMES.front().second;
}

const char* address_hint(ServiceKind kind) {
    return kind == ServiceKind::AnthropicMessages ? anthropic::DEFAULT_BASE_URL : "http://127.0.0.1:8080/v1";
}

// The model a run asks for, before PENWRIGHT_MODEL: the chosen one, or the service's default.
std::string chosen_model(const Settings& settings) {
    if (!settings.model.empty() || settings.service != ServiceKind::AnthropicMessages) return settings.model;
    return anthropic::DEFAULT_MODEL;
}

void save(AppState& s) {
    if (const IoResult saved = save_settings(s.settings); !saved) {
        s.error_message = "Failed to save the settings: " + saved.error().text();
    }
}

// A new service or address: what it offers is not known yet.
void service_changed(AppState& s) {
    save(s);
    use_service_settings(s);
    s.models.ids.clear();
    s.models.error.reset();
    s.models.listed = false;
    request_model_list(s);
}

void service_row(AppState& s) {
    float widest = 0.0f;
    for (const auto& named : SERVICE_NAMES) widest = std::max(widest, ImGui::CalcTextSize(named.second).x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Service:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(widest + ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().FramePadding.x);
    if (!ImGui::BeginCombo("##service", name_of(s.settings.service))) return;
    for (const auto& [value, name] : SERVICE_NAMES) {
        if (ImGui::Selectable(name, value == s.settings.service) && value != s.settings.service) {
            s.settings.service = value;
            // An address and a model belong to the service they were chosen for.
            s.settings.base_url.clear();
            s.settings.model.clear();
            service_changed(s);
        }
    }
    ImGui::EndCombo();
}

void address_row(AppState& s) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Address:");
    ImGui::SameLine();
    if (const std::string from_environment = base_url_from_environment(s.settings.service); !from_environment.empty()) {
        label("From ANTHROPIC_BASE_URL: " + from_environment);
    } else {
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputTextWithHint("##base_url", address_hint(s.settings.service), &s.settings.base_url);
        if (ImGui::IsItemDeactivatedAfterEdit()) service_changed(s);
        if (s.settings.service == ServiceKind::OpenAiCompatible) {
            tooltip(
                "The address up to and including its /v1, e.g. http://127.0.0.1:11434/v1 for Ollama or "
                "https://api.openai.com/v1. Plain http:// only to this computer.");
        } else {
            tooltip("Empty: https://api.anthropic.com. Plain http:// only to this computer.");
        }
    }
    const std::string address = service_address(s.api_config);
    if (!address.empty() && is_loopback_address(address)) {
        coloured_label(GREEN, "This address is on this computer: nothing you write leaves this machine.");
    }
}

void model_row(AppState& s) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Model:");
    ImGui::SameLine();
    if (const std::string from_environment = model_from_environment(); !from_environment.empty()) {
        label("From PENWRIGHT_MODEL: " + from_environment);
        return;
    }
    const std::string chosen = chosen_model(s.settings);
    const bool offered =
        chosen.empty() || !s.models.listed || std::ranges::find(s.models.ids, chosen) != s.models.ids.end();
    const std::string preview = chosen.empty() ? std::string{"Choose a model"}
                                : offered      ? chosen
                                               : chosen + " (no longer offered)";
    ImGui::SetNextItemWidth(std::max(
        ImGui::CalcTextSize(preview.c_str()).x + ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().FramePadding.x,
        points(220.0f)));
    if (ImGui::BeginCombo("##model", preview.c_str())) {
        if (!offered) {
            ImGui::BeginDisabled();
            ImGui::Selectable(preview.c_str(), true);
            ImGui::EndDisabled();
        }
        for (const std::string& id : s.models.ids) {
            if (ImGui::Selectable(id.c_str(), id == chosen) && id != chosen) {
                s.settings.model = id;
                save(s);
                use_service_settings(s);
            }
        }
        if (s.models.ids.empty()) ImGui::TextDisabled("No list yet");
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(s.models.loading);
    if (button("Refresh list", "Ask the service again which models it offers. No tokens are spent.")) {
        request_model_list(s);
    }
    ImGui::EndDisabled();

    if (s.models.loading) {
        label("Asking the service for its models…");
    } else if (s.models.error) {
        coloured_label(RED, "The list of models could not be had: " + *s.models.error);
    } else if (s.models.listed) {
        label(s.models.ids.size() == 1 ? std::string{"The service offers 1 model."}
                                       : "The service offers " + std::to_string(s.models.ids.size()) + " models.");
    }
}

void show_model_list(AppState& s, std::expected<std::vector<std::string>, std::string> models);

}  // namespace

void request_model_list(AppState& s) {
    const std::uint64_t request = ++s.models.requested;
    s.models.loading = true;
    s.models.error.reset();
    // The service's key is still being looked for: asked once it is known.
    if (s.key.keyring_call == KeyringCall::Find) return;
    try {
        std::thread([tx = s.models_tx, request, config = s.api_config, key = s.api_key] {
            tx.send(ModelListResult{request, list_models(config, key, {})});
        }).detach();
    } catch (const std::system_error& e) {
        s.models.loading = false;
        s.models.error = std::string{"could not start a thread: "} + e.what();
    }
}

bool pump_model_list(AppState& s) {
    bool took = false;
    while (std::optional<ModelListResult> result = s.models_rx.try_recv()) {
        if (result->request != s.models.requested) continue;  // for a service or address no longer chosen
        show_model_list(s, std::move(result->models));
        took = true;
    }
    return took;
}

void take_model_list(AppState& s, std::expected<std::vector<std::string>, std::string> models) {
    ++s.models.requested;  // what an earlier request brings is older than this
    show_model_list(s, std::move(models));
}

namespace {

void show_model_list(AppState& s, std::expected<std::vector<std::string>, std::string> models) {
    s.models.loading = false;
    if (models) {
        s.models.ids = std::move(*models);
        s.models.error.reset();
        s.models.listed = true;
        log().info("The service offers {} models", s.models.ids.size());
    } else {
        s.models.error =
            with_settings_hints(std::move(models.error()), s.key.source, !model_from_environment().empty());
        // Not the service's words: some of them quote part of the key.
        log().info("The service gave no list of models");
    }
}

}  // namespace

void draw_writing_service_section(AppState& s) {
    pump_model_list(s);
    // The list is asked for when the section is first shown, once a key is known
    // (a server on this computer may take none): no request goes out before.
    const bool can_ask =
        !s.api_key.empty() || (s.api_config.service == ServiceKind::OpenAiCompatible && !s.api_config.base_url.empty());
    if (s.models.requested == 0 && can_ask) request_model_list(s);
    label("Writing service:");
    ImGui::BeginDisabled(run_in_progress(s));
    service_row(s);
    address_row(s);
    model_row(s);
    draw_api_key_rows(s);
    ImGui::EndDisabled();
}

}  // namespace penwright
