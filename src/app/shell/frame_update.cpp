#include "app/shell/frame_update.hpp"

#include <imgui.h>

#include "app/run/run_controller.hpp"
#include "app/screens/screens.hpp"
#include "app/service/api_key_actions.hpp"
#include "app/service/writing_service.hpp"

namespace penwright {

FrameState update_frame(AppState& s) {
    pump_run_messages(s);
    pump_key_answers(s.service);
    pump_model_list(s.service);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    // The panel scrolls when the window is shorter than the screen, so nothing
    // is ever out of reach. Its background is the colour the window is cleared
    // with, which costs a software renderer far less than a quad over it all.
    constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                             ImGuiWindowFlags_NoBackground;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##central_panel", nullptr, panel_flags);
    ImGui::PopStyleVar(2);
    switch (s.flow.screen) {
        case Screen::Welcome: draw_welcome_screen(s.flow, s.profile, s.desktop, s.error); break;
        case Screen::ProfileSetup: draw_profile_setup_screen(s.flow, s.profile, s.service, s.error); break;
        case Screen::KeySetup: draw_key_setup_screen(s.flow, s.service, s.error); break;
        case Screen::HowToUse: draw_how_to_use_screen(s.flow, s.error); break;
        case Screen::Main: draw_main_screen(s); break;
        case Screen::Settings:
            draw_settings_screen(s.flow, s.profile, s.service, s.desktop, s.error, s.runs, s.history);
            break;
        case Screen::History: draw_history_screen(s); break;
        case Screen::Info: draw_info_screen(s.flow, s.service, s.error); break;
    }
    ImGui::End();

    // Checked after drawing: a Start clicked in this frame must keep frames coming.
    return {run_in_progress(s), evaluate_countdown(s).has_value()};
}

void note_texts(FontAtlas& fonts, const AppState& s) {
    const UserProfile& p = s.profile;
    for (const std::string* text :
         {&s.instructions, &p.first_name, &p.last_name, &p.dob, &p.writing_style, &p.extra_info}) {
        fonts.note(*text);
    }
    if (s.runs.current) fonts.note(s.runs.current->answer);
    if (s.error.text) fonts.note(*s.error.text);
    if (s.service.key.note) fonts.note(*s.service.key.note);
}

}  // namespace penwright
