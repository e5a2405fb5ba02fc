#pragma once

namespace penwright {

// The instruction paragraph at the head of every system text.
inline constexpr const char* DEFAULT_SYSTEM_PROMPT =
    "You are to respond as if you are the human completing the task (e.g., writing an essay, "
    "composing an email, etc.), not as an assistant addressing the user. Do not include "
    "meta-comments or refer to the user directly. Write only the content requested, as if you "
    "are the original author.";

}  // namespace penwright
