#include <string>

#include <imgui.h>

#include "app/screens/api_key_rows.hpp"
#include "app/screens/screens.hpp"
#include "app/screens/widgets.hpp"
#include "app/service/writing_service.hpp"

namespace penwright {

namespace {

// Choosing another service finds that service's key, if one is kept, as in Settings.
void service_combo(WritingService& w, ErrorLine& error) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Service:");
    ImGui::SameLine();
    const ServiceKind current = w.settings.service;
    if (!ImGui::BeginCombo("##key_setup_service", names_of(current).title)) return;
    for (const ServiceNames& service : SERVICES) {
        if (ImGui::Selectable(service.title, service.kind == current) && service.kind != current) {
            if (const IoResult saved = choose_service(w, service.kind); !saved)
                show_trouble(error, Trouble::SettingsNotSaved, saved.error().text());
        }
    }
    ImGui::EndCombo();
}

}  // namespace

void draw_key_setup_screen(ScreenFlow& flow, WritingService& service, ErrorLine& error) {
    heading("Connect Penwright to a writing service");
    ImGui::Separator();
    label(
        "Penwright asks a language model to write your text. Choose the service, paste your API key and press "
        "Save: the key is kept in your system's keyring, and Check tries it without writing anything. You can "
        "also do this later in Settings.");
    vertical_space();
    service_combo(service, error);
    draw_api_key_rows(service);
    vertical_space();
    if (!service.api_key.empty()) {
        if (ImGui::Button("Continue")) flow.screen = Screen::HowToUse;
    } else if (ImGui::Button("Skip for now")) {
        flow.screen = Screen::HowToUse;
    }
    error_line(error.text);
}

}  // namespace penwright
