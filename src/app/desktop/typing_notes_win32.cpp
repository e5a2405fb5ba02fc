#include "app/desktop/typing_notes.hpp"

namespace penwright {

namespace {

// SendInput needs no permission, so there is nothing to check again and no
// setting to open. What Windows does refuse is keys into a program of a higher
// integrity level, such as one run as administrator.
constexpr TypingNotes NOTES{
    .how =
        "Before we begin: Penwright types by sending keystrokes the way a keyboard does, which Windows "
        "allows without any permission.",
    .limit =
        "One exception: Windows keeps these keys out of programs run as administrator. To type into "
        "one of them, run Penwright as administrator too.",
    .fixes = {},
    .ready = "Typing ready, except into programs run as administrator.",
    .unavailable = "Penwright cannot type: ",
    .check_again = false,
};

}  // namespace

const TypingNotes& typing_notes() { return NOTES; }

}  // namespace penwright
