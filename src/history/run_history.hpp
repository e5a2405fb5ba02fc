#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace penwright {

// How a kept run ended. `UnderWay` is a run still writing or typing, and what a
// run cut by a crash or a kill stays as.
enum class RunEnding { UnderWay, Done, LengthLimit, Stopped, Failed, Copied };

// The word stored for an ending ("under_way", "done", "length_limit", "stopped",
// "failed", "copied"), and back; an unknown word reads as nothing.
std::string_view ending_word(RunEnding ending);
std::optional<RunEnding> ending_from_word(std::string_view word);

// One run as the history keeps it. Times are Unix seconds (UTC).
struct KeptRun {
    std::int64_t id = 0;  // given by the history when the run is added
    std::int64_t started_at = 0;
    std::string instructions;
    std::string text;     // the text as it was typed (or copied), after the user's edits
    std::string service;  // the service's name for the user ("Anthropic", "OpenAI-compatible")
    std::string model;
    std::optional<std::int64_t> tokens_in;  // as the service counted them; nothing when it did not say
    std::optional<std::int64_t> tokens_out;
    RunEnding ending = RunEnding::UnderWay;
    std::int64_t typed_characters = 0;  // code points of `text` typed into the target
    std::string error;                  // why a Failed run failed, in the words the user saw
    std::string target_title;           // the window typed into, where the system told it
    bool operator==(const KeptRun&) const = default;
};

// A run as the History list shows it: everything but the whole text.
struct RunSummary {
    std::int64_t id = 0;
    std::int64_t started_at = 0;
    std::string first_line;  // of the instructions, at most 200 bytes, whole characters
    std::string model;
    std::optional<std::int64_t> tokens_in;
    std::optional<std::int64_t> tokens_out;
    RunEnding ending = RunEnding::UnderWay;
    std::int64_t typed_characters = 0;
    std::int64_t text_characters = 0;  // code points of the whole text
    bool operator==(const RunSummary&) const = default;
};

// The tokens one model used over a span of time.
struct ModelTokens {
    std::string model;
    std::int64_t tokens_in = 0;
    std::int64_t tokens_out = 0;
    std::int64_t runs = 0;
    bool operator==(const ModelTokens&) const = default;
};

// Instructions the user saved under a name.
struct SavedInstructions {
    std::int64_t id = 0;
    std::string name;
    std::string text;
    bool operator==(const SavedInstructions&) const = default;
};

// Why the history cannot be used, in words for the user.
struct HistoryError {
    enum class Kind {
        Unreadable,  // the file is damaged or no database; it was set aside (`set_aside_as` says where)
        Newer,       // written by a later version of the program: left as it is, no history kept
        Failed,      // the system refused (disk full, no access); `message` says why
    };
    Kind kind = Kind::Failed;
    std::string message;
    std::filesystem::path set_aside_as{};
};

// The runs and saved instructions, in one SQLite database (history.sqlite3 in the
// data folder). Every change is one transaction; the file is readable only by the
// user. Not for use from two threads at once.
class RunHistory {
public:
    // Opens the database at `file`, created (with the user's access only) when it
    // is missing, its schema brought up to this version's. A file that is not a
    // usable database is renamed beside it (history.unreadable.sqlite3, or with a
    // number when that name is taken) and a new one is begun; the error says so,
    // and a second open() then succeeds. A database of a later schema version is
    // never written: open() refuses it with Kind::Newer.
    static std::expected<RunHistory, HistoryError> open(const std::filesystem::path& file);

    RunHistory(RunHistory&&) noexcept;
    RunHistory& operator=(RunHistory&&) noexcept;
    ~RunHistory();

    // Adds a run (its `id` is ignored) and returns the id it was given.
    std::expected<std::int64_t, std::string> add(const KeptRun& run);
    // Writes every member of the run with `run.id` over what is kept of it.
    std::expected<void, std::string> update(const KeptRun& run);
    std::expected<std::optional<KeptRun>, std::string> find(std::int64_t id);

    // The runs newest first (by started_at, then id), at most `limit`; with a
    // non-empty `search`, only those whose instructions or text hold it (case
    // folded for ASCII letters; no character of it is special).
    std::expected<std::vector<RunSummary>, std::string> list(std::string_view search = {}, std::size_t limit = 100000);
    std::expected<void, std::string> remove(std::int64_t id);
    std::expected<void, std::string> remove_all();
    // Removes the runs begun before `before` (Unix seconds); returns how many.
    std::expected<std::int64_t, std::string> remove_older_than(std::int64_t before);
    // The tokens per model of the runs begun at or after `since`, by model name.
    std::expected<std::vector<ModelTokens>, std::string> tokens_since(std::int64_t since);

    // Saved instructions, by name (case folded for ASCII letters).
    std::expected<std::vector<SavedInstructions>, std::string> saved_instructions();
    // Saves `text` under `name`, replacing the text of a saved entry of that name;
    // returns its id. An empty name is refused.
    std::expected<std::int64_t, std::string> save_instructions(std::string_view name, std::string_view text);
    std::expected<void, std::string> rename_instructions(std::int64_t id, std::string_view name);
    std::expected<void, std::string> remove_instructions(std::int64_t id);

    // Writes every run, oldest first, as JSON lines: one object a run with the
    // members "started" (ISO 8601, UTC), "instructions", "text", "service",
    // "model", "tokens_in", "tokens_out" (null when unknown), "outcome" (the
    // ending word), "typed_characters", "error", "window".
    std::expected<std::int64_t, std::string> export_json_lines(std::ostream& out);

private:
    struct Database;
    explicit RunHistory(std::unique_ptr<Database> db);
    std::unique_ptr<Database> db_;
};

// history.sqlite3 in the data folder; nothing when there is no data folder.
std::optional<std::filesystem::path> history_path();

}  // namespace penwright
