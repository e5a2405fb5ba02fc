#pragma once

#include <string>

#include "app/error_line.hpp"
#include "app/history/kept_runs.hpp"
#include "app/service/writing_service.hpp"

namespace penwright {

// "Delete all history", asked once more in place before anything goes.
void delete_all_history_button(KeptRuns& kept);

// Settings' History tab: whether runs are kept, for how long, and the button
// that deletes them all. Each choice is saved as it is made.
void history_settings_section(WritingService& service, KeptRuns& kept, ErrorLine& error);

// The instructions' label and beside it the saved instructions, one of which a
// click puts into the box, with Rename and Delete for the one picked; while a
// name is typed for saving or renaming, the name field in their place.
void instructions_label_row(KeptRuns& kept, std::string& instructions);

// At the right of Start's row: "Save instructions", which asks for a name on
// the label row.
void save_instructions_button(KeptRuns& kept, const std::string& instructions);

}  // namespace penwright
