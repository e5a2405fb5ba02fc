/*
 * Turns a run's ending into its stored word and back; the reverse lookup tries each ending through
 * ending_word, so both directions share one switch.
 */
#include "history/run_history.hpp"

namespace penwright {

std::string_view ending_word(RunEnding ending) {
    switch (ending) {
        case RunEnding::UnderWay: return "under_way";
        case RunEnding::Done: return "done";
        case RunEnding::LengthLimit: return "length_limit";
        case RunEnding::Stopped: return "stopped";
        case RunEnding::Failed: return "failed";
        case RunEnding::Copied: return "copied";
    }
    // Reached only by a value that is no enumerator.
    return "under_way";
}

std::optional<RunEnding> ending_from_word(std::string_view word) {
    // A new ending must join this list too, or its stored word reads back as nothing.
    for (const RunEnding ending : {RunEnding::UnderWay, RunEnding::Done, RunEnding::LengthLimit, RunEnding::Stopped,
                                   RunEnding::Failed, RunEnding::Copied}) {
        if (ending_word(ending) == word) return ending;
    }
    return std::nullopt;
}

}  // namespace penwright
