#include "app/screens.hpp"

#include <algorithm>
#include <cstdio>

#include <imgui.h>

#include "app/run_controller.hpp"
#include "app/widgets.hpp"

namespace penwright {

namespace {

constexpr float TYPED_TEXT_MAX_HEIGHT = 100.0f;
constexpr const char* START_TOOLTIP =
    "Counts down 3 seconds, then writes the text and types it into the window that has the focus. "
    "Ctrl+Enter in the instructions does the same.";
constexpr const char* STOP_TOOLTIP = "Stops the run at once: nothing more is typed.";

void progress_bar(float fraction) {
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(-FLT_MIN, 0.0f), "");
}

void countdown_section(AppState& s) {
    const std::optional<CountdownView> view = evaluate_countdown(s);
    if (!view) return;
    char text[64];
    std::snprintf(text, sizeof text, "Starting in: %.1f seconds", static_cast<double>(view->remaining));
    heading(text);
    progress_bar(view->fraction);
    if (view->due()) start_generation(s);
}

void typing_section(const AppState& s) {
    if (!s.run_state.is(RunState::Typing)) return;
    heading("Typing in progress...");
    progress_bar(s.run_state.progress);
    if (s.typed_text.empty()) return;

    ImGui::Separator();
    label("Text being typed:");
    const float wrap_width = ImGui::GetContentRegionAvail().x;
    const float text_height =
        ImGui::CalcTextSize(s.typed_text.data(), s.typed_text.data() + s.typed_text.size(), false, wrap_width).y;
    ImGui::BeginChild("##typed_text", ImVec2(0.0f, std::min(text_height, points(TYPED_TEXT_MAX_HEIGHT))));
    label(s.typed_text);
    ImGui::EndChild();
}

// The status line sits on the panel's last line, or right after the content
// when that already reaches further down.
void permission_status(const AppState& s) {
    const float bottom = ImGui::GetWindowContentRegionMax().y - ImGui::GetTextLineHeight();
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), bottom));
    if (s.permission_granted) {
        status_row(true, "Accessibility permission granted");
    } else {
        status_row(false, "Accessibility permission missing!");
    }
}

}  // namespace

void draw_main_screen(AppState& s) {
    heading("Penwright");
    ImGui::Separator();

    if (ImGui::Button("Settings")) {
        s.return_screen = Screen::Main;
        s.screen = Screen::Settings;
    }
    ImGui::SameLine();
    if (ImGui::Button("Info / Legal")) {
        s.return_screen = Screen::Main;
        s.screen = Screen::Info;
    }

    label("Paste your instructions below, then click 'Start Penwright'.");
    vertical_space();
    label("Instructions:");
    // The box grows until Start and the run's widgets would leave the window.
    GrowingRoom room{"##instructions_room"};
    const bool submitted = text_box("##instructions", "Paste or type your instructions here...", s.instructions,
                                    6, room.max_height(0.0f));
    room.box_end();
    vertical_space();

    if (s.run_state.is(RunState::Idle) && !s.countdown_started) {
        if (button("Start Penwright", START_TOOLTIP) || submitted) start_countdown(s);
    }
    if (s.run_state.is(RunState::Generating) || s.run_state.is(RunState::Typing)) {
        if (button("STOP Penwright", STOP_TOOLTIP)) stop_run(s);
    }
    vertical_space();

    countdown_section(s);
    typing_section(s);
    if (s.error_message) coloured_label(RED, *s.error_message);

    room.content_end(ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y);
    permission_status(s);
}

}  // namespace penwright
