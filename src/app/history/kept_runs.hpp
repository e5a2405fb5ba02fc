#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/run_history.hpp"

namespace penwright {

// What the History screen shows: the runs the search finds, newest first, the
// run opened whole, and the tokens of the last 30 days per model. Read again
// from the database when `stale`.
struct HistoryView {
    std::string search;
    std::vector<RunSummary> rows;
    std::vector<ModelTokens> recent_tokens;
    std::optional<KeptRun> open;  // the run shown whole, if one is
    bool confirm_delete_all = false;
    bool stale = true;
};

// The saved instructions as the main screen offers them: the one last picked
// into the box, and the name being typed for saving or renaming.
struct SavedInstructionsChoice {
    enum class Naming { Off, Saving, Renaming };
    std::optional<std::int64_t> picked;
    Naming naming = Naming::Off;
    std::string name;
    bool focus_name = false;             // the name field takes the keyboard when it appears
    std::optional<std::string> trouble;  // why the last change of the saved instructions failed
};

// The run being written into the history as it goes.
struct RunBeingKept {
    std::uint64_t run_number = 0;  // of the Run it follows
    KeptRun record;
    std::chrono::steady_clock::time_point written{};  // when the record was last written
    bool ended = false;                               // its last state is written; nothing more comes
};

// The history part of the state: the database while runs are kept, what the
// History screen and the saved instructions show of it, and the run being kept.
struct KeptRuns {
    std::optional<RunHistory> store;  // open once there is a history file
    // Where the history is begun when there is first something to keep; none once
    // it could not be used (or when there is no data folder).
    std::optional<std::filesystem::path> file;
    bool keep = true;                    // new runs are kept
    std::optional<std::string> trouble;  // why no run is kept or the last change failed, for the History screen
    std::optional<RunBeingKept> current;
    HistoryView view;
    std::vector<SavedInstructions> saved;
    bool saved_stale = true;
    SavedInstructionsChoice choice;
};

// The words of a failure to open the history (a file set aside, a newer version).
std::string history_trouble_words(const HistoryError& error);

// Opens the history at `file` when there is one (once more after a damaged file
// was set aside; a missing one is begun when there is first something to keep),
// notes whether new runs are kept, and removes the runs older than `keep_days`
// (0: none). The saved instructions live there too, so it is opened whether runs
// are kept or not. Returns the words for the red line when a damaged file was
// set aside, which the user should hear of at once.
std::optional<std::string> open_history(KeptRuns& kept, const std::optional<std::filesystem::path>& file,
                                        bool keep_history, int keep_days, std::int64_t now_unix);

// Whether there is a history to keep runs and instructions in, begun or not yet.
inline bool history_usable(const KeptRuns& kept) { return kept.store.has_value() || kept.file.has_value(); }
// Whether new runs are being kept.
inline bool keeping_history(const KeptRuns& kept) { return history_usable(kept) && kept.keep; }

// Opens the history, beginning its file when there is none yet; false when it cannot be used.
bool ensure_history_store(KeptRuns& kept);

// The view and the saved instructions read again from the database where stale.
void refresh_history_view(KeptRuns& kept);
void refresh_saved_instructions(KeptRuns& kept);

// Shows the kept run `id` whole on the History screen.
void open_kept_run(KeptRuns& kept, std::int64_t id);

// The user's actions on the history; each marks what it changes stale and puts a
// failure on `kept.trouble`, or for the saved instructions on `kept.choice.trouble`
// (the main screen says it there).
void delete_kept_run(KeptRuns& kept, std::int64_t id);
void delete_all_history(KeptRuns& kept);
void save_instructions(KeptRuns& kept, const std::string& name, const std::string& text);
void rename_saved_instructions(KeptRuns& kept, std::int64_t id, const std::string& name);
void delete_saved_instructions(KeptRuns& kept, std::int64_t id);

// Writes the record of the run being kept: added the first time, then written
// over. A failure is logged and said on the History screen; the run goes on.
void write_kept_run(KeptRuns& kept);

// Seconds since 1970 (UTC) now.
std::int64_t unix_now();

}  // namespace penwright
