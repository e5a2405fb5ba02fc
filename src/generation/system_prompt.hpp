#pragma once

namespace penwright {

// The instruction paragraph at the head of every system text.
inline constexpr const char* DEFAULT_SYSTEM_PROMPT =
    "You are to respond as if you are the human completing the task (e.g., writing an essay, "
    "composing an email, etc.), not as an assistant addressing the user. Do not include "
    "meta-comments or refer to the user directly. Write only the content requested, as if you "
    "are the original author.";

// The closing sentence of the system text when the answer is to be plain text. Asked
// for, the model writes lists as plain lines and headings as sentences, which reads
// better than Markdown taken apart afterwards.
inline constexpr const char* PLAIN_TEXT_REQUEST =
    "Write in plain text without Markdown formatting, because the text is typed as is into a window that does "
    "not render Markdown.";

}  // namespace penwright
