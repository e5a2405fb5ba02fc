/*
 * Draws the settings rows for the service, its address, its model and its key, anew each frame
 * from what WritingService holds. A change goes through choose_service, address_changed or
 * model_chosen, and a save that fails is put on the error line. Where the environment gives an
 * address or a model, a label replaces the control that would edit it. The model row shows the
 * state of w.models, whose list is requested once on the first drawing that can ask, and after
 * that by the refresh button.
 */
#include "app/screens/writing_service_section.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/error_line.hpp"
#include "app/screens/api_key_rows.hpp"
#include "app/screens/widgets.hpp"
#include "app/service/writing_service.hpp"
#include "generation/anthropic/messages_service.hpp"
#include "generation/language_service.hpp"
#include "generation/request_checks.hpp"

namespace penwright {

namespace {

const char* address_hint(ServiceKind kind) {
    return kind == ServiceKind::AnthropicMessages ? anthropic::DEFAULT_BASE_URL : "http://127.0.0.1:8080/v1";
}

// The model a run asks for, before PENWRIGHT_MODEL: the chosen one, or the service's default.
std::string chosen_model(const Settings& settings) {
    // An empty setting means the default model for Anthropic alone. For the other kind of service
    // it stays empty, which model_row shows as "Choose a model".
    if (!settings.model.empty() || settings.service != ServiceKind::AnthropicMessages) return settings.model;
    return anthropic::DEFAULT_MODEL;
}

// A choice that could not be saved still holds for this session; the line says why.
void saved_or_said(const IoResult& saved, ErrorLine& error) {
    if (!saved) show_trouble(error, Trouble::SettingsNotSaved, saved.error().text());
}

}  // namespace

void draw_service_row(WritingService& w, ErrorLine& error) {
    float widest = 0.0f;
    for (const ServiceNames& names : SERVICES) widest = std::max(widest, ImGui::CalcTextSize(names.title).x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Service:");
    ImGui::SameLine();
    // Room for the longest title, the square arrow button and the padding on both sides, so the
    // box keeps its width whichever service is chosen.
    ImGui::SetNextItemWidth(widest + ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().FramePadding.x);
    // False while the list is closed. EndCombo may only be called after a true result, hence the
    // early return.
    if (!ImGui::BeginCombo("##service", names_of(w.settings.service).title)) return;
    for (const ServiceNames& names : SERVICES) {
        // A click on the current entry also returns true; the second test keeps it from going
        // through choose_service again.
        if (ImGui::Selectable(names.title, names.kind == w.settings.service) && names.kind != w.settings.service)
            saved_or_said(choose_service(w, names.kind), error);
    }
    ImGui::EndCombo();
}

namespace {

void address_row(WritingService& w, ErrorLine& error) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Address:");
    ImGui::SameLine();
    if (const std::string from_environment = base_url_from_environment(w.settings.service); !from_environment.empty()) {
        label("From ANTHROPIC_BASE_URL: " + from_environment);
    } else {
        ImGui::SetNextItemWidth(-1.0f);
        // The box edits w.settings.base_url in place while the user types. address_changed waits
        // until the box is left after an edit, so it is not called for each keystroke.
        ImGui::InputTextWithHint("##base_url", address_hint(w.settings.service), &w.settings.base_url);
        if (ImGui::IsItemDeactivatedAfterEdit()) saved_or_said(address_changed(w), error);
        if (w.settings.service == ServiceKind::OpenAiCompatible) {
            tooltip(
                "The address up to and including its /v1, e.g. http://127.0.0.1:11434/v1 for Ollama or "
                "https://api.openai.com/v1. Plain http:// only to this computer.");
        } else {
            tooltip("Empty: https://api.anthropic.com. Plain http:// only to this computer.");
        }
    }
    const std::string address = service_address(exchange_config(w));
    if (!address.empty() && is_loopback_address(address)) {
        coloured_label(GREEN, "This address is on this computer: nothing you write leaves this machine.");
    }
}

void model_row(WritingService& w, ErrorLine& error) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Model:");
    ImGui::SameLine();
    if (const std::string from_environment = model_from_environment(); !from_environment.empty()) {
        label("From PENWRIGHT_MODEL: " + from_environment);
        return;
    }
    const std::string chosen = chosen_model(w.settings);
    // A choice counts as missing only once a list has arrived without it. With "a" chosen and no
    // list yet the preview is "a"; with a list holding just "b" it is "a (no longer offered)".
    const bool offered =
        chosen.empty() || !w.models.listed || std::ranges::find(w.models.ids, chosen) != w.models.ids.end();
    const std::string preview = chosen.empty() ? std::string{"Choose a model"}
                                : offered      ? chosen
                                               : chosen + " (no longer offered)";
    ImGui::SetNextItemWidth(std::max(
        ImGui::CalcTextSize(preview.c_str()).x + ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().FramePadding.x,
        points(220.0f)));
    if (ImGui::BeginCombo("##model", preview.c_str())) {
        // The missing model stays visible as the selected entry, but disabled, since it is not in
        // the list to be picked again.
        if (!offered) {
            ImGui::BeginDisabled();
            ImGui::Selectable(preview.c_str(), true);
            ImGui::EndDisabled();
        }
        for (const std::string& id : w.models.ids) {
            if (ImGui::Selectable(id.c_str(), id == chosen) && id != chosen) {
                // `id` refers into w.models.ids and the loop goes on after this call, so
                // model_chosen must leave that list alone.
                saved_or_said(model_chosen(w, id), error);
            }
        }
        if (w.models.ids.empty()) ImGui::TextDisabled("No list yet");
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // The flag is read once here, and EndDisabled is called whatever a click does to it in
    // between: the two must stay paired.
    ImGui::BeginDisabled(w.models.loading);
    if (button("Refresh list", "Ask the service again which models it offers. No tokens are spent.")) {
        request_model_list(w);
    }
    ImGui::EndDisabled();

    // The order matters: a request under way hides an earlier error or count, and an error hides
    // the count. Before the first request no line is drawn.
    if (w.models.loading) {
        label("Asking the service for its models…");
    } else if (w.models.error) {
        coloured_label(RED, "The list of models could not be had: " + *w.models.error);
    } else if (w.models.listed) {
        label(w.models.ids.size() == 1 ? std::string{"The service offers 1 model."}
                                       : "The service offers " + std::to_string(w.models.ids.size()) + " models.");
    }
}

}  // namespace

void draw_writing_service_section(WritingService& w, ErrorLine& error, bool running) {
    // The list is asked for when the section is first shown, once a key is known
    // (a server on this computer may take none): no request goes out before. Its
    // answer is taken by the frame update, wherever the user has gone meanwhile.
    if (w.models.requested == 0 && can_ask_service(w)) request_model_list(w);
    label("Writing service:");
    // Disabling nests: the BeginDisabled(false) that model_row may issue inside this block does
    // not enable its button again during a run.
    ImGui::BeginDisabled(running);
    draw_service_row(w, error);
    address_row(w, error);
    model_row(w, error);
    draw_api_key_rows(w);
    ImGui::EndDisabled();
}

}  // namespace penwright
