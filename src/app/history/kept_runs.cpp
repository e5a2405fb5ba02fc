/*
 * Keeps the KeptRuns state in step with the history database. open_history or ensure_history_store
 * fills kept.store through open_store; the actions then change the database and mark the view or
 * the saved instructions stale, and the two refresh functions read them again. The file path stays
 * set while the history can still be begun, and is dropped once opening has failed for good.
 * Failures are logged and put into words for the screen, in kept.trouble or kept.choice.trouble.
 */
#include "app/history/kept_runs.hpp"

#include <utility>

#include "common/log.hpp"
#include "profile/file_access.hpp"

namespace penwright {

namespace {

// 64 bits wide, so that a product with an int count of days is too: 24856 days are 2147558400
// seconds, more than a 32-bit int holds.
constexpr std::int64_t SECONDS_A_DAY = 24 * 60 * 60;

// A file's name for the screen as UTF-8, which string() is not on Windows.
std::string name_of(const std::filesystem::path& path) {
    const std::u8string text = path.filename().u8string();
    // A u8string does not convert to std::string, so its bytes are copied one by one.
    return {text.begin(), text.end()};
}

// Logs the failure and returns the same words, so the caller chooses which trouble field shows
// them.
std::string said_failure(const std::string& what, const std::string& why) {
    log().error("{}: {}", what, why);
    return what + ": " + why;
}

void note_failure(KeptRuns& kept, const std::string& what, const std::string& why) {
    kept.trouble = said_failure(what, why);
}

}  // namespace

std::string history_trouble_words(const HistoryError& error) {
    switch (error.kind) {
        case HistoryError::Kind::Unreadable:
            return "The history file could not be read and was renamed to " + name_of(error.set_aside_as) +
                   "; a new history was begun.";
        case HistoryError::Kind::Newer:
            return "The history was written by a newer version of Penwright. It is left as it is, and this version "
                   "keeps no runs.";
        case HistoryError::Kind::Failed: break;
    }
    // Reached for Kind::Failed, the one kind whose words carry the database's own message.
    return "The history cannot be opened, so no runs are kept: " + error.message;
}

namespace {

// Opens the database at kept.file: once more after a damaged file was set aside,
// never again after it could not be used. Returns the words of a set-aside file.
std::optional<std::string> open_store(KeptRuns& kept) {
    // kept.file must be set here; both callers check it first.
    auto opened = RunHistory::open(*kept.file);
    if (opened) {
        kept.store = std::move(*opened);
        return std::nullopt;
    }
    log().warn("History: {}", opened.error().message);
    std::optional<std::string> said;
    if (opened.error().kind == HistoryError::Kind::Unreadable) {
        said = history_trouble_words(opened.error());
        // The damaged file has been renamed by now, so this second open starts afresh at the same
        // path.
        if (auto again = RunHistory::open(*kept.file)) kept.store = std::move(*again);
    }
    if (!kept.store) {
        kept.trouble = history_trouble_words(opened.error());
        // Without a path history_usable turns false and ensure_history_store gives up at once, so
        // later writes do not try the file again.
        kept.file.reset();
    }
    return said;
}

}  // namespace

std::optional<std::string> open_history(KeptRuns& kept, const std::optional<std::filesystem::path>& file,
                                        bool keep_history, int keep_days, std::int64_t now_unix) {
    // A fresh view also drops the search text and the run shown whole.
    kept.view = HistoryView{};
    kept.saved_stale = true;
    kept.keep = keep_history;
    std::optional<std::string> said;
    // With the store already open, `file` is not looked at; only the keep setting and the removal
    // of old runs apply.
    if (!kept.store) {
        kept.trouble.reset();
        // Set before the early return below, so ensure_history_store knows later where to begin
        // the file.
        kept.file = file;
        // Nothing is written before there is something to keep: a first start
        // leaves the data folder as it found it.
        if (!file || !entry_exists(*file)) return std::nullopt;
        said = open_store(kept);
        if (!kept.store) return said;
    }
    // With keep_days 30 the limit is 2592000 seconds before now_unix; 0 skips the removal.
    if (keep_days > 0) {
        if (auto removed = kept.store->remove_older_than(now_unix - keep_days * SECONDS_A_DAY); !removed)
            note_failure(kept, "Old runs could not be removed", removed.error());
    }
    return said;
}

bool ensure_history_store(KeptRuns& kept) {
    if (kept.store) return true;
    if (!kept.file) return false;
    // Nothing is returned for the red line here, so the words about a set-aside file go to the
    // History screen's trouble.
    if (auto said = open_store(kept)) kept.trouble = std::move(said);
    return kept.store.has_value();
}

void refresh_history_view(KeptRuns& kept) {
    if (!kept.view.stale) return;
    // Cleared before reading, so a failed read is not repeated on the next call but waits until
    // something marks the view stale again.
    kept.view.stale = false;
    kept.view.rows.clear();
    kept.view.recent_tokens.clear();
    if (!kept.store) return;
    if (auto rows = kept.store->list(kept.view.search)) {
        kept.view.rows = std::move(*rows);
    } else {
        note_failure(kept, "The history could not be read", rows.error());
    }
    if (auto tokens = kept.store->tokens_since(unix_now() - 30 * SECONDS_A_DAY)) {
        kept.view.recent_tokens = std::move(*tokens);
    }
    // A run shown whole that is gone (deleted, or out of the span) closes.
    if (kept.view.open) {
        auto found = kept.store->find(kept.view.open->id);
        // The outer test is for a failed read, the inner one for a run that no longer exists;
        // either closes it.
        if (found && *found) {
            kept.view.open = std::move(**found);
        } else {
            kept.view.open.reset();
        }
    }
}

void refresh_saved_instructions(KeptRuns& kept) {
    if (!kept.saved_stale) return;
    kept.saved_stale = false;
    kept.saved.clear();
    if (!kept.store) return;
    if (auto saved = kept.store->saved_instructions()) {
        kept.saved = std::move(*saved);
    } else {
        // Uses said_failure directly because note_failure would put the words on the History
        // screen instead of the main one.
        kept.choice.trouble = said_failure("The saved instructions could not be read", saved.error());
    }
}

void open_kept_run(KeptRuns& kept, std::int64_t id) {
    if (!kept.store) return;
    if (auto found = kept.store->find(id); !found) {
        // An id that is not found is no failure: the view then stays as it was.
        note_failure(kept, "The run could not be read", found.error());
    } else if (*found) {
        kept.view.open = std::move(**found);
    }
}

void delete_kept_run(KeptRuns& kept, std::int64_t id) {
    if (!kept.store) return;
    if (auto removed = kept.store->remove(id); !removed)
        note_failure(kept, "The run could not be deleted", removed.error());
    if (kept.view.open && kept.view.open->id == id) kept.view.open.reset();
    // Set whether or not the removal worked, so the list is read again from what the database
    // really holds.
    kept.view.stale = true;
}

void delete_all_history(KeptRuns& kept) {
    if (!kept.store) return;
    if (auto removed = kept.store->remove_all(); !removed) {
        note_failure(kept, "The history could not be deleted", removed.error());
    } else {
        kept.trouble.reset();
    }
    kept.view.open.reset();
    kept.view.stale = true;
}

void save_instructions(KeptRuns& kept, const std::string& name, const std::string& text) {
    // Saving may begin the history file, as instructions can be the first thing kept; renaming and
    // deleting need a store that is already open.
    if (!ensure_history_store(kept)) return;
    if (auto saved = kept.store->save_instructions(name, text); !saved) {
        kept.choice.trouble = said_failure("The instructions could not be saved", saved.error());
    } else {
        kept.choice.trouble.reset();
    }
    kept.saved_stale = true;
}

void rename_saved_instructions(KeptRuns& kept, std::int64_t id, const std::string& name) {
    if (!kept.store) return;
    if (auto renamed = kept.store->rename_instructions(id, name); !renamed) {
        kept.choice.trouble = said_failure("The instructions could not be renamed", renamed.error());
    } else {
        kept.choice.trouble.reset();
    }
    kept.saved_stale = true;
}

void delete_saved_instructions(KeptRuns& kept, std::int64_t id) {
    if (!kept.store) return;
    if (auto removed = kept.store->remove_instructions(id); !removed)
        kept.choice.trouble = said_failure("The instructions could not be deleted", removed.error());
    kept.saved_stale = true;
}

void write_kept_run(KeptRuns& kept) {
    // The run is tested first, so no history file is begun when there is no run to write.
    // kept.keep is not consulted here.
    if (!kept.current || !ensure_history_store(kept)) return;
    KeptRun& record = kept.current->record;
    // An id of 0 means the record is not in the database yet. Keeping the id that add returns
    // turns the next call into an update instead of a second row; after a failed add it stays 0,
    // so the next call adds again.
    if (record.id == 0) {
        if (auto id = kept.store->add(record)) {
            record.id = *id;
        } else {
            note_failure(kept, "The run could not be kept in the history", id.error());
            return;
        }
    } else if (auto written = kept.store->update(record); !written) {
        note_failure(kept, "The run could not be kept in the history", written.error());
        return;
    }
    // Reached only after a successful write, since a failed one leaves nothing new to show.
    kept.view.stale = true;
}

std::int64_t unix_now() {
    // The cast drops the fraction of a second.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace penwright
