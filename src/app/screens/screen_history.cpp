/*
 * Draws the history screen: a searchable list of kept runs or, while kept.view.open holds a run,
 * that run in full with buttons to reuse it. draw_history_screen refreshes kept.view first, and
 * what it draws afterwards reads from that view. The search row only marks the view stale, so the
 * rows under it in that frame are still those of the old search. A click in the list goes through
 * open_kept_run, and Back resets kept.view.open before it leaves the screen.
 */
#include "app/screens/screens.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/history/history_words.hpp"
#include "app/run/run_controller.hpp"
#include "app/screens/history_sections.hpp"
#include "app/screens/widgets.hpp"
#include "common/local_time.hpp"
#include "common/utf8.hpp"

namespace penwright {

namespace {

constexpr const char* COPY_TOOLTIP = "Puts the text on the clipboard.";
constexpr const char* TYPE_AGAIN_TOOLTIP =
    "Puts the text on the clipboard, counts down 3 seconds, then types it into the window that has the focus.";
constexpr const char* USE_INSTRUCTIONS_TOOLTIP = "Puts these instructions into the box on the main screen.";
constexpr const char* DELETE_TOOLTIP = "Removes this run from the history.";

// Compares the search with a copy taken before the field is drawn, so that only a frame in which
// the text changed marks the view stale.
void search_row(KeptRuns& kept) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Search:");
    ImGui::SameLine();
    std::string before = kept.view.search;
    text_field("##history_search", kept.view.search, -FLT_MIN);
    if (kept.view.search != before) kept.view.stale = true;
}

// Draws nothing when there are no counts, so the label never stands over an empty list. The 30
// days are only words here: the sums come ready-made in the view and must cover the same period.
void recent_tokens(const KeptRuns& kept) {
    if (kept.view.recent_tokens.empty()) return;
    label("Tokens in the last 30 days:");
    for (const ModelTokens& tokens : kept.view.recent_tokens) label("  " + model_tokens_words(tokens));
}

// `text` cut to `width` at a character boundary, with "..." where it was cut.
std::string fitted(const std::string& text, float width) {
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    // The dots' width is set aside first. If `width` is narrower than the dots, room is negative,
    // no character fits and the result is "..." alone.
    const float room = width - ImGui::CalcTextSize("...").x;
    std::size_t end = 0;
    // Grows the prefix by one code point at a time and stops at the first that is too wide, so a
    // long text costs no more than what fits. With width 50, dots of 12 and characters of 10, room
    // is 38: three characters (30) fit, the fourth (40) does not. next_code_point has to move
    // `after` forward, or the loop would not end.
    for (std::size_t next = 0; next < text.size();) {
        std::size_t after = next;
        next_code_point(text, after);
        if (ImGui::CalcTextSize(text.data(), text.data() + after).x > room) break;
        end = next = after;
    }
    return text.substr(0, end) + "...";
}

// The runs the search finds, newest first, two lines each: when and the
// instructions' first line, then how it ended, the tokens and the model, dimmed.
// Only the rows in sight are drawn, so ten thousand scroll as smoothly as ten.
void run_list(KeptRuns& kept, float height) {
    ImGui::BeginChild("##runs", ImVec2(-FLT_MIN, height), true);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float gap = 2.0f * style.ItemSpacing.x;
    const float line = ImGui::GetTextLineHeight();
    // Measured once on a sample in the shape of local_time_text's result, not for every row.
    const float when_width = ImGui::CalcTextSize("0000-00-00 00:00").x;
    // Remembered here and acted on after EndChild, because open_kept_run may change the view while
    // the loop still holds a reference into its rows.
    std::optional<std::int64_t> opened;
    ImGuiListClipper clipper;
    // This height must equal what a row moves the cursor by, or the clipper places rows wrongly.
    // With lines of 16 and spacing 4, the Selectable is 36 high and the spacing after it makes 40,
    // which is 2 * 16 + 2 * 4.
    clipper.Begin(static_cast<int>(kept.view.rows.size()), 2.0f * line + 2.0f * style.ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const RunSummary& row = kept.view.rows[static_cast<std::size_t>(i)];
            const ImVec2 top = ImGui::GetCursorScreenPos();
            const float width = ImGui::GetContentRegionAvail().x;
            // Every row uses the label "##run", so the run's id is what tells their clicks apart.
            ImGui::PushID(static_cast<int>(row.id));
            if (ImGui::Selectable("##run", false, ImGuiSelectableFlags_AllowItemOverlap,
                                  ImVec2(0.0f, 2.0f * line + style.ItemSpacing.y)))
                opened = row.id;
            ImGui::PopID();
            const ImVec2 below = ImGui::GetCursorScreenPos();
            // The Selectable covers both lines; the cursor goes back to its top so that the words
            // are drawn over it.
            ImGui::SetCursorScreenPos(top);
            ImGui::TextUnformatted(local_time_text(row.started_at).c_str());
            ImGui::SameLine(0.0f, gap);
            ImGui::TextUnformatted(fitted(row.first_line, width - when_width - gap).c_str());
            ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + line + style.ItemSpacing.y));
            ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
            ImGui::TextUnformatted(ending_words(row.ending, row.typed_characters, row.text_characters).c_str());
            // Without token counts the model moves up to follow the ending directly, with no gap
            // left for them.
            if (const auto tokens = token_words(row.tokens_in, row.tokens_out)) {
                ImGui::SameLine(0.0f, gap);
                ImGui::TextUnformatted(tokens->c_str());
            }
            ImGui::SameLine(0.0f, gap);
            ImGui::TextUnformatted(row.model.c_str());
            ImGui::PopStyleColor();
            // Back to where the Selectable left the cursor, so that the next row starts there
            // whatever the words above did.
            ImGui::SetCursorScreenPos(below);
        }
    }
    ImGui::EndChild();
    if (opened) open_kept_run(kept, *opened);
}

// A read-only box that wraps its text and scrolls inside.
void text_view(const char* id, const std::string& text, float height) {
    ImGui::BeginChild(id, ImVec2(-FLT_MIN, height), true);
    label(text);
    ImGui::EndChild();
}

// Call it only while kept.view.open holds a run: it is dereferenced without a test, which
// draw_history_screen makes first.
void one_run(AppState& s) {
    KeptRuns& kept = s.history;
    const KeptRun run = *kept.view.open;  // a copy: a button below may close it
    label(local_time_text(run.started_at) + "  " + run.service + (run.model.empty() ? "" : ", " + run.model));
    // The length is that of the decoded text, not its bytes: "é" counts once though UTF-8 stores
    // it in two.
    std::string facts =
        ending_words(run.ending, run.typed_characters, static_cast<std::int64_t>(decode_utf8(run.text).size()));
    if (const auto tokens = token_words(run.tokens_in, run.tokens_out)) facts += "; " + *tokens;
    if (!run.target_title.empty()) facts += "; into \"" + run.target_title + "\"";
    label(facts);
    if (!run.error.empty()) coloured_label(RED, run.error);
    label("Instructions:");
    const float line = ImGui::GetTextLineHeightWithSpacing();
    text_view("##kept_instructions", run.instructions, 4.0f * line);
    label("Text:");
    // The text gets the height that is left less three lines for what follows, but at least four
    // lines. With lines of 20, 400 left gives 340, while 100 left gives 80 rather than 40.
    text_view("##kept_text", run.text, std::max(4.0f * line, ImGui::GetContentRegionAvail().y - 3.0f * line));

    // button() stands first in the condition so that it is drawn in every frame; the clipboard
    // function is tested only on a click, before it is called.
    if (button("Copy", COPY_TOOLTIP) && s.desktop.set_clipboard) {
        if (auto copied = s.desktop.set_clipboard(run.text); !copied)
            show_trouble(s.error, Trouble::TextNotCopied, copied.error());
    }
    ImGui::SameLine();
    // Typing again starts a run, so it has to wait until the current one is finished, and it needs
    // some text to type.
    ImGui::BeginDisabled(run_unfinished(s) || run.text.empty());
    if (button("Type it again", TYPE_AGAIN_TOOLTIP)) {
        s.flow.screen = Screen::Main;
        type_again(s, run.text);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Replaces whatever the instructions box held.
    if (button("Use these instructions", USE_INSTRUCTIONS_TOOLTIP)) {
        s.instructions = run.instructions;
        s.flow.screen = Screen::Main;
    }
    ImGui::SameLine();
    if (button("Delete", DELETE_TOOLTIP)) delete_kept_run(kept, run.id);
}

}  // namespace

void draw_history_screen(AppState& s) {
    KeptRuns& kept = s.history;
    refresh_history_view(kept);
    heading("History");
    ImGui::SameLine(0.0f, 2.0f * ImGui::GetStyle().ItemSpacing.x);
    // Back from a run shown whole goes to the list, from the list to where the user came from.
    if (ImGui::Button("Back")) {
        // Closing the run before the test further down lets this same frame go on with the list.
        if (kept.view.open) {
            kept.view.open.reset();
        } else {
            s.flow.screen = leave_to(s.flow);
        }
    }
    ImGui::Separator();
    if (kept.view.open) {
        one_run(s);
    } else if (!history_usable(kept)) {
        label(kept.trouble.value_or("No history is kept."));
    } else {
        // Only new runs are affected: those already kept stay listed and searchable below.
        if (!kept.keep) coloured_label(AMBER, "New runs are not kept. Turn it on in Settings, under History.");
        search_row(kept);
        recent_tokens(kept);
        if (kept.view.rows.empty()) {
            label(kept.view.search.empty() ? "No runs yet. Every run is kept here once it has begun."
                                           : "No run holds these words.");
        } else {
            // Keeps two rows free under the list for the delete button and a message, but never
            // makes the list lower than four frame heights.
            const float below = 2.0f * ImGui::GetFrameHeightWithSpacing();
            run_list(kept, std::max(ImGui::GetFrameHeight() * 4.0f, ImGui::GetContentRegionAvail().y - below));
        }
        delete_all_history_button(kept);
    }
    // Without the second test, an unusable history would show its trouble twice, once in the
    // list's place and once here.
    if (kept.trouble && history_usable(kept)) coloured_label(RED, *kept.trouble);
    error_line(s.error.text);
}

}  // namespace penwright
