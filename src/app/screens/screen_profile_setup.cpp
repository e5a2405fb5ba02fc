/*
 * Draws the form that collects names, date of birth, gender, a writing sample and extra info. The
 * widgets write straight into the caller's profile, so an edit is in memory before it is saved.
 * The button stores the profile through save_profile, and the flow moves on only if that succeeds;
 * a failure keeps the form up with the reason in the error line.
 */
#include "app/screens/screens.hpp"

#include <algorithm>

#include <imgui.h>

#include "app/screens/widgets.hpp"
#include "profile/profile_store.hpp"

namespace penwright {

namespace {

constexpr float WRITING_SAMPLE_MAX_HEIGHT = 80.0f;

// The three boxes start at one column, after the widest label.
void labelled_field(const char* text, const char* id, std::string& value, float column) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(column);
    text_field(id, value);
}

}  // namespace

void draw_profile_setup_screen(ScreenFlow& flow, UserProfile& profile, const WritingService& service,
                               ErrorLine& error) {
    UserProfile& p = profile;
    heading("Welcome to Penwright! Please set up your profile.");
    ImGui::Separator();

    // SameLine takes a position counted from the window's left edge, so the cursor's own start is
    // added to the widest label and one gap.
    const float column = ImGui::GetCursorPosX() + ImGui::GetStyle().ItemSpacing.x +
                         std::max({ImGui::CalcTextSize("First Name:").x, ImGui::CalcTextSize("Last Name:").x,
                                   ImGui::CalcTextSize("Date of Birth:").x});
    labelled_field("First Name:", "##first_name", p.first_name, column);
    labelled_field("Last Name:", "##last_name", p.last_name, column);
    labelled_field("Date of Birth:", "##dob", p.dob, column);
    gender_combo("Gender", p.gender);

    label("Please provide three sentences in your writing style:");
    // The sample box scrolls inside itself once it is taller than the cap, so a
    // long sample does not push the rest away.
    text_box("##writing_style", "Enter your writing sample here...", p.writing_style, 4,
             points(WRITING_SAMPLE_MAX_HEIGHT));

    GrowingRoom room = extra_info_box(p.extra_info);

    if (ImGui::Button("Save and Continue")) {
        if (const IoResult saved = save_profile(p)) {
            clear_error(error);
            // With a key already present there is nothing to ask for, so the key set-up is
            // skipped.
            flow.screen = service.api_key.empty() ? Screen::KeySetup : Screen::HowToUse;
        } else {
            show_trouble(error, Trouble::ProfileNotSaved, saved.error().text());
        }
    }
    error_line(error.text);
    room.content_end();
}

}  // namespace penwright
