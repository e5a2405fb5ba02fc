/*
 * Draws the rows where the user enters, saves, checks and removes the writing service's API key,
 * and tells where the key in use comes from. What is shown follows from the ApiKeyState in w.key:
 * a keyring call or a check under way disables buttons and picks the progress line. The buttons
 * hand the work to the key actions, and the rows show its state as they are redrawn.
 */
#include "app/screens/api_key_rows.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/screens/widgets.hpp"
#include "app/service/api_key_actions.hpp"
#include "app/service/writing_service.hpp"

namespace penwright {

namespace {

std::string key_file_words(std::string_view service) {
    const auto path = key_file_path(service);
    // u8string gives UTF-8 whatever the platform's own path encoding is. The temporary it returns
    // lives until the result has been built from its characters, so the pointer stays valid long
    // enough.
    return path ? reinterpret_cast<const char*>(path->u8string().c_str()) : std::string{"(no data folder)"};
}

float button_row_width(std::initializer_list<const char*> labels) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 0.0f;
    // One spacing per label covers the gap to its left, including the one between the field and
    // the first button. A text 30 wide with a padding of 4 and a spacing of 8 adds 30 + 8 + 8 =
    // 46.
    for (const char* text : labels)
        width += ImGui::CalcTextSize(text).x + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
    return width;
}

}  // namespace

void draw_api_key_rows(WritingService& w) {
    ApiKeyState& k = w.key;
    const ServiceKind service = w.settings.service;
    // Pairs with the PopID at the end, so nothing in between may return early.
    ImGui::PushID("api_key_rows");

    switch (k.source) {
        case KeySource::Environment:
            label(std::string{"Using the key from the environment variable "} + names_of(service).key_variable + ".");
            break;
        case KeySource::Keyring:
            label("Your key " + key_ending(w.api_key) + " is kept in the system's keyring.");
            break;
        case KeySource::File:
            label("Your key " + key_ending(w.api_key) +
                  " is kept in a file only you can read: " + key_file_words(names_of(service).id));
            break;
        case KeySource::Nowhere:
            label(k.keyring_call == KeyringCall::Find ? "Looking for a saved key..." : "No API key is saved yet.");
            break;
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("API key:");
    ImGui::SameLine();
    // The field takes what the three buttons leave, but keeps a minimum width; in a very narrow
    // window the buttons give way, not the field.
    ImGui::SetNextItemWidth(
        std::max(points(120.0f), ImGui::GetContentRegionAvail().x - button_row_width({"Save", "Check", "Remove"})));
    // While the keyring is busy nothing else changes the key.
    const bool busy = k.keyring_call.has_value();
    ImGui::BeginDisabled(busy);
    // Masked; Dear ImGui takes a paste into it but copies nothing out of it.
    ImGui::InputTextWithHint("##api_key", "Paste your key here", &k.entry, ImGuiInputTextFlags_Password);
    ImGui::SameLine();
    if (button("Save", "Keeps the key in the system's keyring; it is never shown again.")) save_key(w);
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Depends on the check alone, so a check can be started while a keyring call is still running.
    ImGui::BeginDisabled(k.checking);
    if (button("Check", "Asks the service for its list of models with the key; no text is written.")) check_key(w);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy || k.source == KeySource::Nowhere);
    if (button("Remove", "Removes the saved key from the keyring and from its file.")) remove_saved_key(w);
    ImGui::EndDisabled();

    // The offer goes away once the key is kept in the file.
    if (k.keyring_unavailable && k.source != KeySource::File) {
        coloured_label(AMBER, "No keyring (Secret Service) answers on this desktop, so the key cannot be kept there.");
        ImGui::BeginDisabled(busy);
        if (button("Keep it in a file only you can read",
                   "Saves the key in the data folder, in a file that only your user account can read.")) {
            keep_key_in_file(w);
        }
        ImGui::EndDisabled();
        label("The file: " + key_file_words(names_of(service).id));
    }
    // One line at most: a save or removal outranks a check, and a check outranks the note, so the
    // last outcome stays hidden while such work is under way.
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
