/*
 * Draws the settings screen, whose heading row holds two tabs: the user's profile and the writing
 * service. The profile's widgets work on the profile in AppState itself; Save hands it to the
 * profile store, while Back just leaves the screen. Both ways out go through leave_to, which gives
 * the screen the user came from.
 */
#include "app/screens.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include <imgui.h>

#include "app/typing_choices.hpp"
#include "app/widgets.hpp"
#include "app/writing_service_section.hpp"
#include "profile/profile_store.hpp"

namespace penwright {

namespace {

constexpr float WRITING_STYLE_MAX_HEIGHT = 80.0f;

// Both name fields share one row; at the toolkit's default width they would
// run past the edge of the smallest window, so they split what is left.
void name_row(UserProfile& p) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float labels = ImGui::CalcTextSize("First Name:").x + ImGui::CalcTextSize("Last Name:").x;
    // Four items in a row have three gaps between them. With 640 available, labels of 70 each and
    // a spacing of 8, a field gets (640 - 140 - 24) / 2 = 238. The floor of 1 keeps the width
    // positive, since ImGui gives zero and negative widths other meanings.
    const float field_width =
        std::max(1.0f, (ImGui::GetContentRegionAvail().x - labels - 3.0f * style.ItemSpacing.x) / 2.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("First Name:");
    ImGui::SameLine();
    text_field("##first_name", p.first_name, field_width);
    ImGui::SameLine();
    ImGui::TextUnformatted("Last Name:");
    ImGui::SameLine();
    text_field("##last_name", p.last_name, field_width);
}

void typing_speed_row(UserProfile& p) {
    // AlwaysClamp limits what the user enters, not a value that is already out of range, so the
    // profile's speed is brought into range first.
    p.typing_speed_wpm = std::clamp(p.typing_speed_wpm, MIN_TYPING_SPEED_WPM, MAX_TYPING_SPEED_WPM);
    // ImGuiDataType_U32 makes the slider read all three pointers as 32-bit unsigned numbers; the
    // field and both limits must keep that type.
    ImGui::SliderScalar("WPM", ImGuiDataType_U32, &p.typing_speed_wpm, &MIN_TYPING_SPEED_WPM, &MAX_TYPING_SPEED_WPM,
                        "%u", ImGuiSliderFlags_AlwaysClamp);
    tooltip("How fast the text is typed, in words per minute. Ctrl+click to type a number.");
    ImGui::SameLine();
    ImGui::TextUnformatted((std::to_string(p.typing_speed_wpm) + " WPM").c_str());
}

// Two tabs on the heading's row, where they take no height from the profile's boxes;
// true when the writing service's is chosen.
bool service_tab_chosen() {
    ImGui::SameLine(0.0f, 2.0f * ImGui::GetStyle().ItemSpacing.x);
    bool service = false;
    if (ImGui::BeginTabBar("##settings_tabs")) {
        // The tab is closed at once because the caller draws its content below the bar. An End
        // call belongs only to a Begin that returned true, hence the nesting.
        if (ImGui::BeginTabItem("Profile")) ImGui::EndTabItem();
        if (ImGui::BeginTabItem("Writing service")) {
            service = true;
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    return service;
}

}  // namespace

void draw_settings_screen(AppState& s) {
    UserProfile& p = s.profile;
    heading("Settings");
    const bool service_tab = service_tab_chosen();
    ImGui::Separator();
    if (service_tab) {
        // Each choice of the service is saved as it is made.
        draw_writing_service_section(s);
        vertical_space();
        if (ImGui::Button("Back")) s.screen = leave_to(s);
        error_line(s.error_message);
        return;
    }
    label("Edit your AI profile and extra info:");
    name_row(p);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Gender:");
    ImGui::SameLine();
    gender_combo("##settings_gender_combo_box", p.gender);

    label("Writing Style (sample sentences):");
    text_box("##writing_style", "Enter a few sentences in your writing style...", p.writing_style, 3,
             points(WRITING_STYLE_MAX_HEIGHT));
    GrowingRoom room = extra_info_box(p.extra_info);
    vertical_space();

    typing_choices(s, /*compact=*/false);
    label("Typing Speed:");
    typing_speed_row(p);
    vertical_space();

    if (ImGui::Button("Save")) {
        if (const IoResult saved = save_profile(p)) {
            // The main screen draws the same error_message, so an old failure is cleared before
            // leaving.
            s.error_message.reset();
            s.screen = leave_to(s);
        } else {
            // The screen stays open after a failed save, with the entries still in place for
            // another try.
            s.error_message = "Failed to save profile: " + saved.error().text();
        }
    }
    // leave_to empties return_screen as it reads it; a second call for the same visit would give
    // Main.
    if (ImGui::Button("Back")) s.screen = leave_to(s);
    error_line(s.error_message);
    room.content_end();
}

}  // namespace penwright
