#pragma once

#include <array>
#include <string>
#include <string_view>

namespace penwright {

// Stock openings stripped from the start of an answer, tried in this order on every
// pass (the order matters: "Here is " takes the start of "Here is a "). Each ends with
// its blank; "’" is U+2019. "Below you will find " appears twice on purpose.
inline constexpr std::array<std::string_view, 46> PREAMBLE_PHRASES{
    "Here is ",
    "Here\u2019s ",
    "Below is ",
    "Below you'll find ",
    "Below you will find ",
    "As requested, ",
    "As you requested, ",
    "I have written ",
    "This is ",
    "Here are ",
    "Here\u2019s a ",
    "Here is a ",
    "Here is an ",
    "Here is the ",
    "Here is your ",
    "Here\u2019s your ",
    "Here\u2019s the ",
    "Here\u2019s an ",
    "Here\u2019s my ",
    "Here is my ",
    "Here is what ",
    "Here\u2019s what ",
    "Here is a letter ",
    "Here\u2019s a letter ",
    "Here is an essay ",
    "Here\u2019s an essay ",
    "Here is the answer ",
    "Here\u2019s the answer ",
    "Below is a letter ",
    "Below is an essay ",
    "Below is the answer ",
    "Below is my ",
    "Below is your ",
    "Below is the ",
    "Below you\u2019ll find ",
    "Below you will find ",
    "The email: ",
    "The essay: ",
    "The letter: ",
    "The response: ",
    "The answer: ",
    "Email: ",
    "Essay: ",
    "Letter: ",
    "Response: ",
    "Answer: ",
};

// Lower-case starts of a line that announces or frames the answer instead of being part of it.
inline constexpr std::array<std::string_view, 14> META_LINE_PREFIXES{
    "a paragraph", "here is", "below is", "the following", "as requested",  "this is",     "in this",
    "to answer",   "let's",   "let us",   "i will",        "i am going to", "in response", "here are",
};

// The model's answer without stock opening phrases and without the leading lines
// that only announce it (blank ones, ones repeating `instructions`, ones ending in a
// colon, ...). Line ends come out as "\n". Works on any bytes; never fails.
std::string clean_response(std::string_view answer, std::string_view instructions);

}  // namespace penwright
