/*
 * Draws the controls for kept runs and saved instructions: the history settings, the deletion of
 * all runs, and the row where saved instructions are picked, renamed and deleted. What must
 * outlast a frame lives in KeptRuns: the pending confirmation in view, and the picked id, typed
 * name and naming mode in choice. The Save instructions and Rename buttons store nothing
 * themselves; they set the naming mode, and instructions_label_row then shows the name field,
 * whose Save button does the work.
 */
#include "app/screens/history_sections.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <imgui.h>

#include "app/history/kept_runs.hpp"
#include "app/screens/widgets.hpp"
#include "app/service/settings_store.hpp"
#include "history/run_history.hpp"

namespace penwright {

const char* const HISTORY_PRIVACY_TEXT =
    "Penwright keeps every run (the instructions, the text, the model, the tokens and how it ended) in "
    "history.sqlite3 in its data folder, on this computer only and readable only by you. The API key is never kept.";

namespace {

// Days paired with their names, in the order the list shows them. The first entry is also the one
// span_name falls back on, so it has to stay in front.
constexpr std::array<std::pair<int, const char*>, 4> KEEP_SPANS{
    {{0, "Forever"}, {90, "90 days"}, {30, "30 days"}, {7, "7 days"}}};

const char* span_name(int days) {
    for (const auto& [span, name] : KEEP_SPANS) {
        if (span == days) return name;
    }
    return KEEP_SPANS.front().second;
}

// Saves the settings, then reopens the history with them. A failed save is reported but does not
// stop the second step, so the choice still takes effect for the history that is open now.
void apply_history_choices(WritingService& service, KeptRuns& kept, ErrorLine& error) {
    if (const IoResult saved = save_settings(service.settings); !saved)
        show_trouble(error, Trouble::SettingsNotSaved, saved.error().text());
    if (auto set_aside =
            open_history(kept, history_path(), service.settings.keep_history, service.settings.keep_days, unix_now()))
        show_trouble(error, Trouble::HistorySetAside, std::move(*set_aside));
}

// Finds the picked entry by its id, and gives nullptr when nothing is picked or the id is no
// longer in the list. The pointer leads into kept.saved, so it must not be used after that list
// has changed.
const SavedInstructions* picked(const KeptRuns& kept) {
    if (!kept.choice.picked) return nullptr;
    const auto found = std::find_if(kept.saved.begin(), kept.saved.end(),
                                    [&](const SavedInstructions& saved) { return saved.id == *kept.choice.picked; });
    return found == kept.saved.end() ? nullptr : &*found;
}

// The name field with its two buttons, in the row's place while a name is typed.
void naming_row(KeptRuns& kept, const std::string& instructions) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Name:");
    ImGui::SameLine();
    // Both labels are measured as one string; four paddings cover the two sides of both buttons.
    // With 80 for the text, a padding of 4 and a spacing of 8 this sets aside 80 + 16 + 24 = 120,
    // and the field gets the rest.
    const float buttons = ImGui::CalcTextSize("SaveCancel").x + 4.0f * ImGui::GetStyle().FramePadding.x +
                          3.0f * ImGui::GetStyle().ItemSpacing.x;
    // Applies to the next item, so it must come right before the field. The flag is cleared at
    // once, or the field would take the focus back in every frame.
    if (kept.choice.focus_name) ImGui::SetKeyboardFocusHere();
    kept.choice.focus_name = false;
    text_field("##instructions_name", kept.choice.name, std::max(1.0f, ImGui::GetContentRegionAvail().x - buttons));
    ImGui::SameLine();
    ImGui::BeginDisabled(kept.choice.name.empty());
    if (ImGui::Button("Save")) {
        // A rename needs a picked entry to work on; in any other case the text in the box is saved
        // under the typed name.
        if (kept.choice.naming == SavedInstructionsChoice::Naming::Renaming && kept.choice.picked) {
            rename_saved_instructions(kept, *kept.choice.picked, kept.choice.name);
        } else {
            save_instructions(kept, kept.choice.name, instructions);
        }
        kept.choice.naming = SavedInstructionsChoice::Naming::Off;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) kept.choice.naming = SavedInstructionsChoice::Naming::Off;
}

}  // namespace

// Deletes in two steps: the first click just sets confirm_delete_all, and the question takes the
// button's place from the next frame on. Both answers clear the flag, so a later deletion asks
// again. Without an open store nothing is drawn.
void delete_all_history_button(KeptRuns& kept) {
    if (!kept.store) return;
    if (!kept.view.confirm_delete_all) {
        if (button("Delete all history", "Removes every kept run. Saved instructions stay."))
            kept.view.confirm_delete_all = true;
        return;
    }
    ImGui::AlignTextToFramePadding();
    coloured_label(AMBER, "Delete every kept run? This cannot be undone.");
    if (ImGui::Button("Delete all")) {
        delete_all_history(kept);
        kept.view.confirm_delete_all = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep them")) kept.view.confirm_delete_all = false;
}

void history_settings_section(WritingService& service, KeptRuns& kept, ErrorLine& error) {
    label(HISTORY_PRIVACY_TEXT);
    vertical_space();
    // The checkbox has already changed the setting when it returns true, so the new value is what
    // gets saved and applied.
    if (ImGui::Checkbox("Keep a history of runs", &service.settings.keep_history))
        apply_history_choices(service, kept, error);
    ImGui::BeginDisabled(!service.settings.keep_history);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Keep runs for:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("Forever").x * 2.0f + ImGui::GetFrameHeight());
    if (ImGui::BeginCombo("##keep_days", span_name(service.settings.keep_days))) {
        for (const auto& [days, name] : KEEP_SPANS) {
            // A click on the current entry also counts as a selection; the second test keeps it
            // from saving the settings and reopening the history for no change.
            if (ImGui::Selectable(name, days == service.settings.keep_days) && days != service.settings.keep_days) {
                service.settings.keep_days = days;
                apply_history_choices(service, kept, error);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    vertical_space();
    delete_all_history_button(kept);
    if (kept.trouble) coloured_label(RED, *kept.trouble);
}

void instructions_label_row(KeptRuns& kept, std::string& instructions) {
    // Comes before anything reads kept.saved, because the current entry below is a pointer into
    // that list and a later refresh could leave it dangling.
    refresh_saved_instructions(kept);
    const bool naming = kept.choice.naming != SavedInstructionsChoice::Naming::Off;
    // A plain label while there is nothing beside it, so the screen keeps its
    // layout until the first instructions are saved.
    if (!naming && kept.saved.empty()) {
        ImGui::TextUnformatted("Instructions:");
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Instructions:");
    ImGui::SameLine();
    if (naming) {
        naming_row(kept, instructions);
        return;
    }
    // Looked up before the list is drawn, so a new pick shows on the closed list, and is what
    // Rename and Delete work on, from the next frame.
    const SavedInstructions* current = picked(kept);
    const char* face = current ? current->name.c_str() : "Saved instructions";
    const float face_width = std::max(ImGui::CalcTextSize("Saved instructions").x, ImGui::CalcTextSize(face).x);
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x,
                                     face_width + ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().FramePadding.x));
    if (ImGui::BeginCombo("##saved_instructions", face)) {
        for (const SavedInstructions& saved : kept.saved) {
            // Keeps two entries of the same name apart, as ImGui would otherwise derive one id
            // from the equal labels.
            ImGui::PushID(static_cast<int>(saved.id));
            if (ImGui::Selectable(saved.name.c_str(), current && current->id == saved.id)) {
                // Replaces whatever the box held with the saved text.
                instructions = saved.text;
                kept.choice.picked = saved.id;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (current == nullptr) return;
    ImGui::SameLine();
    if (button("Rename", "Gives the saved instructions picked in the list another name.")) {
        // The old name is put into the field as a starting point, and naming_row takes this row's
        // place in the next frame.
        kept.choice.name = current->name;
        kept.choice.naming = SavedInstructionsChoice::Naming::Renaming;
        kept.choice.focus_name = true;
    }
    ImGui::SameLine();
    if (button("Delete", "Removes the saved instructions picked in the list; the box keeps its text.")) {
        // current leads into the list that this call may change, so it is not used afterwards.
        // Clearing the pick brings the list's general caption back.
        delete_saved_instructions(kept, current->id);
        kept.choice.picked.reset();
    }
}

void save_instructions_button(KeptRuns& kept, const std::string& instructions) {
    if (!history_usable(kept)) return;
    constexpr const char* LABEL = "Save instructions";
    const float width = ImGui::CalcTextSize(LABEL).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    // Right-aligned on the current line: with the content ending at 600 and a button 130 wide it
    // starts at 470. The cursor's position is the lower limit when the window is too narrow for
    // that.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    // There is nothing to keep from an empty box, and a second click while a name is being typed
    // would overwrite that name.
    ImGui::BeginDisabled(instructions.empty() || kept.choice.naming != SavedInstructionsChoice::Naming::Off);
    if (button(LABEL,
               "Keeps the text in the box under a name, to pick it again from the list beside "
               "\"Instructions:\". {clipboard} in it stands for the clipboard's text when a run starts.")) {
        const SavedInstructions* current = picked(kept);
        // The picked entry's name is offered as the default; without a pick the field starts
        // empty, and its Save button stays disabled until something is typed.
        kept.choice.name = current ? current->name : std::string{};
        kept.choice.naming = SavedInstructionsChoice::Naming::Saving;
        kept.choice.focus_name = true;
    }
    ImGui::EndDisabled();
}

}  // namespace penwright
