/*
 * Builds the English phrases for a kept run's token use and ending, and for a model's totals. The
 * functions only format what they are given and keep no state.
 */
#include "app/history/history_words.hpp"

namespace penwright {

std::optional<std::string> token_words(const std::optional<std::int64_t>& in, const std::optional<std::int64_t>& out) {
    // The tests ask whether a count was told, not whether it is above zero, so a told 0 still
    // reads "0 tokens in".
    if (in && out) return std::to_string(*in) + " tokens in, " + std::to_string(*out) + " out";
    if (in) return std::to_string(*in) + " tokens in";
    if (out) return std::to_string(*out) + " tokens out";
    return std::nullopt;
}

std::string ending_words(RunEnding ending, std::int64_t typed_characters, std::int64_t text_characters) {
    switch (ending) {
        case RunEnding::Done: return "Typed";
        case RunEnding::LengthLimit: return "Typed, cut at the length limit";
        case RunEnding::Copied: return "Copied";
        case RunEnding::Failed:
            // A failure before the first character is plain "Failed", while a stop always gives
            // its count, as in "Stopped after 0 of 800 characters".
            if (typed_characters > 0)
                return "Failed after " + std::to_string(typed_characters) + " of " + std::to_string(text_characters) +
                       " characters";
            return "Failed";
        case RunEnding::Stopped:
            return "Stopped after " + std::to_string(typed_characters) + " of " + std::to_string(text_characters) +
                   " characters";
        case RunEnding::UnderWay: break;
    }
    return "Not finished";
}

std::string model_tokens_words(const ModelTokens& tokens) {
    const std::string model = tokens.model.empty() ? std::string{"(no model named)"} : tokens.model;
    const std::string runs = std::to_string(tokens.runs) + (tokens.runs == 1 ? " run" : " runs");
    // A service that counts nothing (many local ones) is not said to have used nothing.
    if (tokens.tokens_in == 0 && tokens.tokens_out == 0) return model + ": not counted (" + runs + ")";
    return model + ": " + std::to_string(tokens.tokens_in) + " in, " + std::to_string(tokens.tokens_out) + " out (" +
           runs + ")";
}

}  // namespace penwright
