/*
 * Builds test runs from nothing but a number, so two processes that pass the same number get equal
 * runs without exchanging them. earlier_run gives finished runs of growing length, and typing_run
 * gives one run at successive stages of its text.
 */
#pragma once

#include <cstdint>
#include <string>

#include "common/utf8.hpp"
#include "history/run_history.hpp"

// The runs history_typist keeps, so the crash test knows what each should hold.
namespace penwright::testing {

// typed_characters matches the text: 500 + n * 300 letters and the 5 of " ende". For n = 2 that is
// 1100 times "c" and a length of 1105.
inline KeptRun earlier_run(int n) {
    return KeptRun{
        .started_at = 1'000 + n,
        .instructions = "Earlier run " + std::to_string(n),
        .text = std::string(static_cast<std::size_t>(500 + n * 300), static_cast<char>('a' + n % 26)) + " ende",
        .service = "Anthropic",
        .model = "model",
        .tokens_in = n,
        .tokens_out = std::nullopt,
        .ending = RunEnding::Done,
        .typed_characters = 505 + n * 300,
        .error = {},
        .target_title = "Editor",
    };
}

// The first `characters` code points of the text being typed.
inline std::string typed_text(std::int64_t characters) {
    // Held as UTF-32 so that an index is a code point, whatever its length in UTF-8; the text
    // starts over when the pattern is used up.
    const std::u32string pattern = U"Grüße aus Köln 😀, line by line.\n";
    std::string text;
    for (std::int64_t i = 0; i < characters; ++i) {
        append_utf8(text, pattern[static_cast<std::size_t>(i) % pattern.size()]);
    }
    return text;
}

// Only the text and its count depend on the argument.
inline KeptRun typing_run(std::int64_t characters) {
    return KeptRun{
        .started_at = 2'000,
        .instructions = "The run being typed",
        .text = typed_text(characters),
        .service = "Anthropic",
        .model = "model",
        .tokens_in = std::nullopt,
        .tokens_out = std::nullopt,
        .ending = RunEnding::UnderWay,
        .typed_characters = characters,
        .error = {},
        .target_title = "Editor",
    };
}

}  // namespace penwright::testing
