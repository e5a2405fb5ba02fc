#include "app/screens/screens.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/desktop/typing_notes.hpp"
#include "app/history/history_words.hpp"
#include "app/run/consent_words.hpp"
#include "app/run/run_controller.hpp"
#include "app/run/run_status.hpp"
#include "app/screens/history_sections.hpp"
#include "app/screens/typing_choices.hpp"
#include "app/screens/widgets.hpp"

namespace penwright {

namespace {

constexpr float TYPED_TEXT_MAX_HEIGHT = 100.0f;
constexpr const char* START_TOOLTIP =
    "Counts down 3 seconds, then writes the text and types it into the window that has the focus. "
    "Ctrl+Enter in the instructions does the same.";
constexpr const char* STOP_TOOLTIP = "Stops the run at once: nothing more is typed.";
constexpr const char* REVIEW_START_TOOLTIP =
    "Writes the text into a box here at once, for you to read and change before it is typed. "
    "Ctrl+Enter in the instructions does the same.";
constexpr const char* TYPE_IT_TOOLTIP =
    "Puts the text on the clipboard, counts down 3 seconds, then types it into the window that has the focus. "
    "Ctrl+Enter in the text does the same.";
constexpr const char* COPY_TOOLTIP = "Puts the text on the clipboard. Nothing is typed.";
constexpr const char* WRITE_AGAIN_TOOLTIP = "Asks for a new text with the same instructions; this one is discarded.";
constexpr const char* DISCARD_TOOLTIP = "Throws the text away.";
// The box of a text shown before typing: at least this many rows, more as far as
// the window has room.
constexpr int REVIEW_MIN_ROWS = 4;

void progress_bar(float fraction) { ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(-FLT_MIN, 0.0f), ""); }

void countdown_section(AppState& s) {
    const std::optional<CountdownView> view = evaluate_countdown(s);
    if (!view) return;
    char text[64];
    std::snprintf(text, sizeof text, "Starting in: %.1f seconds", static_cast<double>(view->remaining));
    heading(text);
    progress_bar(view->fraction);
    if (view->due()) end_countdown(s);
}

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
    if (s.runs.current && s.runs.current->phase == RunPhase::Writing)
        label(s.runs.current->thinking ? "The model is thinking..." : "Writing your text...");
    if (run_in_progress(s) && s.runs.stop_key == StopKeyStatus::Unavailable)
        coloured_label(RED, "Esc cannot stop this run: another program holds the key. Use STOP.");
}

// A run on a desktop that asks first, before it types; and the question a run
// asks when the keys of the layout cannot make all of its text.
void consent_section(AppState& s) {
    if (!s.runs.current) return;
    if (s.runs.current->phase == RunPhase::AskingDesktop) {
        heading("Waiting for the desktop...");
        label("The desktop asks whether Penwright may type into its windows. Allow it, and the countdown begins.");
    } else if (s.runs.current->phase == RunPhase::ConfirmingMissing) {
        if (!s.runs.current->method_words.empty()) label(s.runs.current->method_words);
        coloured_label(AMBER, untypeable_message(s.runs.current->untypeable, s.runs.current->keys_lack_characters));
        if (ImGui::Button("Type the rest")) type_the_rest(s);
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) stop_run(s);
    }
}

void typing_section(const AppState& s) {
    if (!s.runs.current || !typing_under_way(s.runs.current->phase)) return;
    const Run& run = *s.runs.current;
    heading("Typing in progress...");
    progress_bar(typing_progress(run));
    if (run.granted && (run.phase == RunPhase::WaitingForWindow || run.phase == RunPhase::PausedFocusLost))
        coloured_label(AMBER,
                       "Paused while Penwright's window has the focus. Click into the window you want the text in.");
    else if (const char* waiting = wait_text(run.phase))
        coloured_label(AMBER, waiting);
    if (run.granted && s.desktop.typing_route.consent) label(s.desktop.typing_route.consent->focus_note);
    if (!run.method_words.empty()) label(run.method_words);
    if (run.answer.empty()) return;

    ImGui::Separator();
    label("Text being typed:");
    const float wrap_width = ImGui::GetContentRegionAvail().x;
    const float text_height =
        ImGui::CalcTextSize(run.answer.data(), run.answer.data() + run.answer.size(), false, wrap_width).y;
    ImGui::BeginChild("##text_being_typed", ImVec2(0.0f, std::min(text_height, points(TYPED_TEXT_MAX_HEIGHT))));
    label(run.answer);
    ImGui::EndChild();
}

// The buttons under a text in review, on one row in Start's place.
void review_buttons(AppState& s) {
    const bool empty = s.runs.current->answer.empty();
    ImGui::BeginDisabled(empty);
    if (button("Type it", TYPE_IT_TOOLTIP)) type_reviewed_text(s);
    ImGui::SameLine();
    if (button("Copy", COPY_TOOLTIP)) copy_reviewed_text(s);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (button("Write again", WRITE_AGAIN_TOOLTIP)) write_again(s);
    ImGui::SameLine();
    if (button("Discard", DISCARD_TOOLTIP)) discard_text(s);
}

// The text as it streams in: read-only, wrapped, looking like the box it becomes,
// and following its end unless the user has scrolled up.
void streaming_text(const std::string& text, float height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.FrameRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, style.FrameBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.FramePadding);
    ImGui::BeginChild("##text_being_written", ImVec2(-FLT_MIN, height), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    const bool following = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    label(text);
    if (following) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

// Over the box of a text in review; while it is written, "Writing your text..." stands there.
void review_label(const AppState& s) {
    if (text_in_review(s)) label("Read your text and change what you like:");
}

// The text of a run that shows it before typing, while it is written and while
// it waits in review. The box fills the room the window has left above the status
// rows and scrolls inside, so that it neither grows while the text streams in nor
// shrinks when its editor, which does not wrap lines, takes the place of the
// wrapped view.
void review_box(AppState& s, const GrowingRoom& room) {
    if (!s.runs.current || !s.runs.current->choices.review_first) return;
    Run& run = *s.runs.current;
    const float line = ImGui::GetTextLineHeight();
    const float padding = 2.0f * ImGui::GetStyle().FramePadding.y;
    const float height = room.max_height(static_cast<float>(REVIEW_MIN_ROWS) * line + padding);
    if (run.phase == RunPhase::Writing) {
        streaming_text(run.answer, height);
    } else if (run.phase == RunPhase::Review) {
        const int rows = std::max(REVIEW_MIN_ROWS, static_cast<int>((height - padding) / line));
        if (text_box("##review_text", "", run.answer, rows, height)) type_reviewed_text(s);
    }
}

// What the last run used, as the service counted it, once the run has ended (a
// text in review needs the room for its box).
std::optional<std::string> run_token_words(const AppState& s) {
    if (!s.runs.current || !has_ended(s.runs.current->phase)) return std::nullopt;
    return token_words(s.runs.current->usage.input, s.runs.current->usage.output);
}

struct StatusRow {
    bool ok;
    std::string text;
};

// What the user should know about typing on this system, whatever the run does.
std::vector<StatusRow> status_rows(const AppState& s) {
    std::vector<StatusRow> rows;
    if (const auto way = way_in_row(s.desktop.typing_route.way_in)) rows.push_back({way->ok, std::string(way->text)});
    rows.push_back({s.desktop.typing_route.system_keys.has_value(),
                    typing_status_line(s.desktop.typing_route.system_keys, s.desktop.typing_route.way_in)});
    return rows;
}

// The rows' height with their labels wrapped after the bullet, as status_row draws them.
float status_rows_height(const std::vector<StatusRow>& rows) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float wrap_width =
        ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("●").x - ImGui::GetStyle().ItemSpacing.x;
    float height = -spacing;
    for (const StatusRow& row : rows)
        height += ImGui::CalcTextSize(row.text.c_str(), nullptr, false, wrap_width).y + spacing;
    return height;
}

// The status rows end on the panel's last line, or follow the content when that
// already reaches further down.
void draw_status_rows(const std::vector<StatusRow>& rows, float height) {
    const float top = ImGui::GetWindowContentRegionMax().y - height;
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top));
    for (const StatusRow& row : rows) status_row(row.ok, row.text);
}

}  // namespace

void draw_main_screen(AppState& s) {
    heading("Penwright");
    ImGui::Separator();

    if (ImGui::Button("Settings")) {
        s.flow.return_screen = Screen::Main;
        s.flow.screen = Screen::Settings;
    }
    ImGui::SameLine();
    if (ImGui::Button("History")) {
        s.flow.return_screen = Screen::Main;
        s.flow.screen = Screen::History;
    }
    ImGui::SameLine();
    if (ImGui::Button("Info / Legal")) {
        s.flow.return_screen = Screen::Main;
        s.flow.screen = Screen::Info;
    }

    label("Paste your instructions below, then click 'Start Penwright'.");
    vertical_space();
    instructions_label_row(s.history, s.instructions);
    // The box grows until Start and the run's widgets would leave the window.
    GrowingRoom room{"##instructions_room"};
    const bool submitted =
        text_box("##instructions", "Paste or type your instructions here...", s.instructions, 6, room.max_height(0.0f));
    room.box_end();
    vertical_space();

    // At most one of the two buttons per frame, each in the place of the other;
    // a text in review has its own buttons there.
    if (text_in_review(s)) {
        review_buttons(s);
    } else if (!run_in_progress(s)) {
        const char* const tooltip = s.service.settings.review_first ? REVIEW_START_TOOLTIP : START_TOOLTIP;
        if (button("Start Penwright", tooltip) || submitted) start_countdown(s);
        save_instructions_button(s.history, s.instructions);
    } else {
        if (button("STOP Penwright", STOP_TOOLTIP)) stop_run(s);
        if (!s.runs.stop_key_hint.empty()) {
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            // Some desktops need more words than fit beside the button.
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(s.runs.stop_key_hint.c_str());
            ImGui::PopTextWrapPos();
        }
    }
    typing_choices(s.service, s.error, run_unfinished(s), /*compact=*/true);
    vertical_space();

    consent_section(s);
    countdown_section(s);
    run_status_lines(s);
    typing_section(s);
    review_label(s);
    GrowingRoom review_room{"##review_room"};
    review_box(s, review_room);
    review_room.box_end();
    error_line(s.error.text);
    if (s.history.choice.trouble) coloured_label(RED, *s.history.choice.trouble);
    if (const std::optional<RunNotice> notice = run_notice(s)) {
        if (notice->caution) {
            label(notice->text);
        } else {
            coloured_label(GREEN, notice->text);
        }
    }
    if (const std::optional<std::string> tokens = run_token_words(s)) label(*tokens);

    const std::vector<StatusRow> rows = status_rows(s);
    const float rows_height = status_rows_height(rows);
    room.content_end(rows_height + ImGui::GetStyle().ItemSpacing.y);
    review_room.content_end(rows_height + ImGui::GetStyle().ItemSpacing.y);
    draw_status_rows(rows, rows_height);
}

}  // namespace penwright
