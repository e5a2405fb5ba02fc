/*
 * Draws the settings as tabs, one per frame, picked by flow.settings_tab. History, Typing and
 * Writing service hand over to their section functions and return early with a Back button and
 * error line of their own; what follows those checks is the profile tab. Its fields write straight
 * into the shared profile, and Save stores that profile and leaves only if the store succeeds.
 */
#include "app/screens/screens.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/screens/history_sections.hpp"
#include "app/screens/typing_choices.hpp"
#include "app/screens/widgets.hpp"
#include "app/screens/writing_service_section.hpp"
#include "profile/profile_store.hpp"

namespace penwright {

namespace {

constexpr float WRITING_STYLE_MAX_HEIGHT = 80.0f;

// Both name fields share one row; at the toolkit's default width they would
// run past the edge of the smallest window, so they split what is left.
void name_row(UserProfile& p) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float labels = ImGui::CalcTextSize("First Name:").x + ImGui::CalcTextSize("Last Name:").x;
    // Three gaps lie between the four items of the row. With 600 available, labels of 150 and a
    // spacing of 8, each field gets (600 - 150 - 24) / 2 = 213. The floor of 1 matters because
    // text_field ignores a width of zero or less and would fall back to the default one.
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

// The label, the slider and the speed share one row, so that the smallest window
// keeps room for the error line under Save and Back.
void typing_speed_row(UserProfile& p) {
    // Brings a value from outside the limits into range before the slider and the text read it;
    // this changes only the profile in memory until Save.
    p.typing_speed_wpm = std::clamp(p.typing_speed_wpm, MIN_TYPING_SPEED_WPM, MAX_TYPING_SPEED_WPM);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Typing Speed:");
    ImGui::SameLine();
    // Room kept to the right of the slider: its own "WPM" label, then the gap and the readout.
    // Measuring the readout with three digits keeps the slider's width steady when the speed goes
    // from 95 to 100.
    const float after_slider = style.ItemInnerSpacing.x + ImGui::CalcTextSize("WPM").x + style.ItemSpacing.x +
                               ImGui::CalcTextSize("000 WPM").x;
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - after_slider));
    // AlwaysClamp also holds a number typed after Ctrl+click to the limits, which a slider
    // otherwise lets through.
    ImGui::SliderScalar("WPM", ImGuiDataType_U32, &p.typing_speed_wpm, &MIN_TYPING_SPEED_WPM, &MAX_TYPING_SPEED_WPM,
                        "%u", ImGuiSliderFlags_AlwaysClamp);
    // The tooltip belongs to the item drawn last, so it has to come before the readout.
    tooltip("How fast the text is typed, in words per minute. Ctrl+click to type a number.");
    ImGui::SameLine();
    ImGui::TextUnformatted((std::to_string(p.typing_speed_wpm) + " WPM").c_str());
}

// The tabs on the heading's row, where they take no height from the profile's
// boxes; drawn as the Info screen draws its tabs.
void tab_row(ScreenFlow& flow) {
    constexpr std::pair<SettingsTab, const char*> TABS[] = {{SettingsTab::Profile, "Profile"},
                                                            {SettingsTab::Typing, "Typing"},
                                                            {SettingsTab::WritingService, "Writing service"},
                                                            {SettingsTab::History, "History"}};
    // The click is applied after the loop, so the whole row is highlighted by one and the same
    // tab. As the row is drawn before the tab is looked up, the new tab's content already appears
    // in this frame.
    std::optional<SettingsTab> clicked;
    for (const auto& [tab, name] : TABS) {
        ImGui::SameLine(0.0f, 2.0f * ImGui::GetStyle().ItemSpacing.x);
        // The explicit size is needed because a Selectable otherwise spans the rest of the row,
        // leaving no place for the next tab.
        if (ImGui::Selectable(name, flow.settings_tab == tab, 0, ImGui::CalcTextSize(name))) clicked = tab;
    }
    if (clicked) flow.settings_tab = *clicked;
}

}  // namespace

void draw_settings_screen(ScreenFlow& flow, UserProfile& p, WritingService& service, const DesktopLink& desktop,
                          ErrorLine& error, const Runs& runs, KeptRuns& history) {
    heading("Settings");
    tab_row(flow);
    ImGui::Separator();
    if (flow.settings_tab == SettingsTab::History) {
        history_settings_section(service, history, error);
        vertical_space();
        if (ImGui::Button("Back")) flow.screen = leave_to(flow);
        error_line(error.text);
        return;
    }
    if (flow.settings_tab == SettingsTab::Typing) {
        // Each choice is saved as it is made, as under Start.
        typing_choices(service, error, run_unfinished(runs), /*compact=*/false);
        vertical_space();
        if (ImGui::Button("Back")) flow.screen = leave_to(flow);
        error_line(error.text);
        return;
    }
    // This section is told of a run in progress, while the typing choices above are also fixed as
    // long as a text is in review.
    if (flow.settings_tab == SettingsTab::WritingService) {
        // Each choice of the service is saved as it is made.
        draw_writing_service_section(service, error, run_in_progress(runs));
        vertical_space();
        if (ImGui::Button("Back")) flow.screen = leave_to(flow);
        error_line(error.text);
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
    // Everything drawn between this call and content_end counts as the height below the box, and
    // it is stored for the next frame's cap. If the box starts at 200, the window's content ends
    // at 692 and the rows below took 150, the box may grow to 342. A new row under the box
    // therefore belongs before content_end.
    GrowingRoom room = extra_info_box(p.extra_info);
    vertical_space();

    typing_speed_row(p);
    vertical_space();
    // Both the consent and its forget action may be absent, and the button is drawn only when
    // there is something to call.
    if (desktop.typing_route.consent && desktop.typing_route.consent->forget_permission) {
        label(desktop.typing_route.consent->permission_note);
        if (ImGui::Button("Forget the desktop's permission")) {
            if (const IoResult forgot = desktop.typing_route.consent->forget_permission(); !forgot)
                show_trouble(error, Trouble::PermissionNotForgotten, forgot.error().text());
        }
        vertical_space();
    }

    if (ImGui::Button("Save")) {
        if (const IoResult saved = save_profile(p)) {
            clear_error(error);
            flow.screen = leave_to(flow);
        } else {
            show_trouble(error, Trouble::ProfileNotSaved, saved.error().text());
        }
    }
    if (ImGui::Button("Back")) flow.screen = leave_to(flow);
    error_line(error.text);
    room.content_end();
}

}  // namespace penwright
