/*
 * Draws the main screen anew each frame from AppState: the instructions box, the start or stop
 * button, the sections on the current run, and the permission status at the bottom. The button is
 * handled before the sections are drawn, so they already read the state that start_countdown or
 * stop_run left behind. Drawing also moves the run on, as the countdown section starts the
 * generation when the time is up.
 */
#include "app/screens.hpp"

#include <algorithm>
#include <cstdio>

#include <imgui.h>

#include "app/run_controller.hpp"
#include "app/run_status.hpp"
#include "app/widgets.hpp"

namespace penwright {

namespace {

constexpr float TYPED_TEXT_MAX_HEIGHT = 100.0f;
constexpr const char* START_TOOLTIP =
    "Counts down 3 seconds, then writes the text and types it into the window that has the focus. "
    "Ctrl+Enter in the instructions does the same.";
constexpr const char* STOP_TOOLTIP = "Stops the run at once: nothing more is typed.";

void progress_bar(float fraction) {
    // A width of -FLT_MIN stretches the bar to the right edge. The empty overlay suppresses the
    // percentage that ImGui prints when it is given a null pointer.
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(-FLT_MIN, 0.0f), "");
}

void countdown_section(AppState& s) {
    const std::optional<CountdownView> view = evaluate_countdown(s);
    if (!view) return;
    char text[64];
    std::snprintf(text, sizeof text, "Starting in: %.1f seconds", static_cast<double>(view->remaining));
    heading(text);
    progress_bar(view->fraction);
    // The end of the countdown is acted on here, in the first frame that finds it due, so this
    // section has to be drawn for the countdown to hand over to the generation.
    if (view->due()) start_generation(s);
}

// Returns nullptr for a phase that waits for nothing; typing_section takes that as the sign to
// draw no amber line.
const char* wait_text(RunPhase phase) {
    switch (phase) {
        case RunPhase::WaitingForWindow:
            return "Click into the window you want the text in. Typing starts as soon as it has the focus.";
        case RunPhase::PausedFocusLost:
            return "Paused: the window being typed into lost the focus. Click back into it to go on.";
        case RunPhase::PausedModifierHeld:
            return "Paused: a modifier key (Ctrl, Alt, Shift, AltGr or Super) is held. Let go of it to go on.";
        default: break;
    }
    return nullptr;
}

// What a run in progress tells the user besides its bars.
void run_status_lines(const AppState& s) {
    if (s.run && s.run->phase == RunPhase::Writing) label("Writing your text...");
    if (run_in_progress(s) && s.stop_key == StopKeyStatus::Unavailable)
        coloured_label(RED, "Esc cannot stop this run: another program holds the key. Use STOP.");
}

void typing_section(const AppState& s) {
    if (!s.run || !typing_under_way(s.run->phase)) return;
    const Run& run = *s.run;
    heading("Typing in progress...");
    progress_bar(typing_progress(run));
    if (const char* waiting = wait_text(run.phase)) coloured_label(AMBER, waiting);
    if (run.answer.empty()) return;

    ImGui::Separator();
    label("Text being typed:");
    const float wrap_width = ImGui::GetContentRegionAvail().x;
    // The answer's height when wrapped to the panel's width. A short text gets a box of its own
    // height and a longer one scrolls: where points gives 100, a text 40 high gets 40 and one 300
    // high gets 100.
    const float text_height =
        ImGui::CalcTextSize(run.answer.data(), run.answer.data() + run.answer.size(), false, wrap_width).y;
    ImGui::BeginChild("##text_being_typed", ImVec2(0.0f, std::min(text_height, points(TYPED_TEXT_MAX_HEIGHT))));
    label(run.answer);
    // ImGui wants EndChild after BeginChild whatever that returned, which is why the result above
    // is not tested.
    ImGui::EndChild();
}

// The status line sits on the panel's last line, or right after the content
// when that already reaches further down.
void permission_status(const AppState& s) {
    // Leaves room for the Wayland row, so that the permission row stays last. With the content
    // ending at 600, a line height of 16 and a spacing of 4, the rows start at 584, or at 564 with
    // the Wayland row.
    const float rows_above = s.wayland_session ? ImGui::GetTextLineHeightWithSpacing() : 0.0f;
    const float bottom = ImGui::GetWindowContentRegionMax().y - ImGui::GetTextLineHeight() - rows_above;
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), bottom));
    if (s.wayland_session) status_row(false, "Wayland session: Penwright can type only into X11 windows.");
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
        // leave_to reads this when the user goes back. The rest of this frame still draws the main
        // screen.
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

    // At most one of the two buttons per frame, each in the place of the other.
    if (!run_in_progress(s)) {
        // The button has to stand first: with submitted on the left, || would skip drawing the
        // button in the frame of the shortcut. While a run is in progress this branch is not
        // taken, so submitting then starts nothing.
        if (button("Start Penwright", START_TOOLTIP) || submitted) start_countdown(s);
    } else {
        if (button("STOP Penwright", STOP_TOOLTIP)) stop_run(s);
        // The counterpart of the warning in run_status_lines: during a run the user sees either
        // this hint or the advice to use STOP.
        if (s.stop_key != StopKeyStatus::Unavailable) {
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("Press Esc to stop.");
        }
    }
    vertical_space();

    countdown_section(s);
    run_status_lines(s);
    typing_section(s);
    if (s.error_message) coloured_label(RED, *s.error_message);
    if (const std::optional<RunNotice> notice = run_notice(s)) {
        // Green is kept for notices that carry no caution.
        if (notice->caution) {
            label(notice->text);
        } else {
            coloured_label(GREEN, notice->text);
        }
    }

    room.content_end(ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y);
    permission_status(s);
}

}  // namespace penwright
