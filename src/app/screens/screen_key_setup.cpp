#include <string>

#include <imgui.h>

#include "app/screens/api_key_rows.hpp"
#include "app/screens/screens.hpp"
#include "app/screens/widgets.hpp"
#include "app/service/settings_store.hpp"

namespace penwright {

namespace {

// Choosing another service finds that service's key, if one is kept.
void service_combo(AppState& s) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Service:");
    ImGui::SameLine();
    const ServiceKind current = s.api_config.service;
    if (!ImGui::BeginCombo("##key_setup_service", service_title(current))) return;
    for (const ServiceTitle& service : SERVICE_TITLES) {
        if (ImGui::Selectable(service.title, service.kind == current) && service.kind != current) {
            s.settings.service = service.kind;
            if (const IoResult saved = save_settings(s.settings); !saved) {
                s.error_message = "Failed to save the settings: " + saved.error().text();
            }
            s.key.note.reset();
            use_service_settings(s);
        }
    }
    ImGui::EndCombo();
}

}  // namespace

void draw_key_setup_screen(AppState& s) {
    heading("Connect Penwright to a writing service");
    ImGui::Separator();
    label(
        "Penwright asks a language model to write your text. Choose the service, paste your API key and press "
        "Save: the key is kept in your system's keyring, and Check tries it without writing anything. You can "
        "also do this later in Settings.");
    vertical_space();
    service_combo(s);
    draw_api_key_rows(s);
    vertical_space();
    if (!s.api_key.empty()) {
        if (ImGui::Button("Continue")) s.screen = Screen::HowToUse;
    } else if (ImGui::Button("Skip for now")) {
        s.screen = Screen::HowToUse;
    }
    error_line(s.error_message);
}

}  // namespace penwright
