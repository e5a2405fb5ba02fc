#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/run_history.hpp"

namespace penwright {

// What a run used, as the service counted it: "312 tokens in, 540 out"; one side
// alone when the service told only that; nothing when it told neither.
std::optional<std::string> token_words(const std::optional<std::int64_t>& in, const std::optional<std::int64_t>& out);

// How a kept run ended, for the History list: "Typed", "Stopped after 120 of 800
// characters", ...
std::string ending_words(RunEnding ending, std::int64_t typed_characters, std::int64_t text_characters);

// One model's tokens over a span: "model: 12345 in, 6789 out (14 runs)".
std::string model_tokens_words(const ModelTokens& tokens);

}  // namespace penwright
