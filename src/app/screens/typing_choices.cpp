/*
 * Draws the choices of text format, line breaks, review and typing method, and saves the settings
 * as soon as one changes. Each combo box is fed by a table that pairs values with names;
 * choice_combo writes the pick into service.settings and reports whether it differs from before.
 * typing_choices gathers these reports with the checkbox's, so one frame saves at most once.
 */
#include "app/screens/typing_choices.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <imgui.h>

#include "app/run/run_controller.hpp"
#include "app/screens/widgets.hpp"
#include "app/service/settings_store.hpp"

namespace penwright {

const char* const TEXT_FORMAT_HELP =
    "Plain text asks for an answer without Markdown and takes out the marks (#, **, `) that are left, keeping "
    "every word, link address and code line. As written types the answer as it came, for a wiki, a code review "
    "or a Markdown editor.";
const char* const LINE_BREAKS_HELP = "Shift+Enter: for chat boxes, and documents that number lists by themselves.";
const char* const TYPING_METHOD_HELP =
    "Automatic types keyboard keys into remote desktops and virtual machines, which pass keys on but not "
    "characters, and characters everywhere else. Keyboard keys type only what your keyboard layout has; what it "
    "lacks is named before the first key.";
const char* const REVIEW_FIRST_HELP =
    "Start writes the text into a box on the main screen at once, without a countdown. Read it and change what "
    "you like, then type it, copy it, write it again or discard it.";

namespace {

constexpr const char* REVIEW_FIRST_LABEL = "Show the text before typing";

// A table with other than two entries has to state its size, as the typing methods do with 3.
template <typename Choice, std::size_t N = 2>
using Names = std::array<std::pair<Choice, const char*>, N>;

constexpr Names<TextFormat> TEXT_FORMAT_NAMES{
    {{TextFormat::Plain, "Plain text"}, {TextFormat::AsWritten, "As written"}}};
constexpr Names<LineBreaks> LINE_BREAK_NAMES{{{LineBreaks::Enter, "Enter"}, {LineBreaks::ShiftEnter, "Shift+Enter"}}};
constexpr Names<TypingMethodChoice, 3> TYPING_METHOD_NAMES{{{TypingMethodChoice::Automatic, "Automatic"},
                                                            {TypingMethodChoice::Characters, "Characters"},
                                                            {TypingMethodChoice::Keys, "Keyboard keys"}}};

template <typename Choice, std::size_t N>
const char* name_of(const Names<Choice, N>& names, Choice choice) {
    for (const auto& [value, name] : names) {
        if (value == choice) return name;
    }
    // A value missing from the table shows the first name, so a table needs at least one entry.
    return names.front().second;
}

// A label and a combo box as wide as its longest name; true when the choice changed.
template <typename Choice, std::size_t N>
bool choice_combo(const char* label, const char* id, const Names<Choice, N>& names, Choice& choice) {
    float widest = 0.0f;
    for (const auto& named : names) widest = std::max(widest, ImGui::CalcTextSize(named.second).x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    // The width covers the name, the padding on both sides and the square arrow button, which is
    // as wide as the frame is high: a name of 90, a frame height of 20 and a padding of 4 give
    // 118.
    ImGui::SetNextItemWidth(widest + ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().FramePadding.x);
    bool changed = false;
    if (ImGui::BeginCombo(id, name_of(names, choice))) {
        for (const auto& [value, name] : names) {
            // Picking the entry that is already chosen is no change, so it causes no save.
            if (ImGui::Selectable(name, value == choice) && value != choice) {
                choice = value;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace

void typing_choices(WritingService& service, ErrorLine& error, bool fixed, bool compact) {
    if (compact && fixed) return;
    ImGui::BeginDisabled(fixed);
    const float gap = 2.0f * ImGui::GetStyle().ItemSpacing.x;
    bool changed = choice_combo("Text:", "##text_format", TEXT_FORMAT_NAMES, service.settings.text_format);
    tooltip(TEXT_FORMAT_HELP);
    ImGui::SameLine(0.0f, gap);
    // The right side of |= runs in any case; a short-circuiting || would skip the remaining
    // widgets in the frame of a change.
    changed |= choice_combo("Line breaks:", "##line_breaks", LINE_BREAK_NAMES, service.settings.line_breaks);
    tooltip(LINE_BREAKS_HELP);
    // On the same row where the window is wide enough, else on the next.
    const float checkbox_width =
        ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(REVIEW_FIRST_LABEL).x;
    // The item's edge is in screen coordinates, the content region's counts from the window's
    // corner, so the window's position is taken off first. With a row end of 400, a gap of 16 and
    // a checkbox of 220, the checkbox needs 636: it stays on the row at a limit of 640 and moves
    // down at 630.
    const float row_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    if (row_end + gap + checkbox_width <= ImGui::GetWindowContentRegionMax().x) ImGui::SameLine(0.0f, gap);
    changed |= ImGui::Checkbox(REVIEW_FIRST_LABEL, &service.settings.review_first);
    tooltip(REVIEW_FIRST_HELP);
    changed |= choice_combo("Typing method:", "##typing_method", TYPING_METHOD_NAMES, service.settings.typing_method);
    tooltip(TYPING_METHOD_HELP);
    ImGui::EndDisabled();
    if (!changed) return;
    // The new choice already stands in service.settings, so it holds in memory even when the file
    // cannot be written.
    if (const IoResult saved = save_settings(service.settings); !saved) {
        show_trouble(error, Trouble::SettingsNotSaved, saved.error().text());
    }
}

}  // namespace penwright
