#include "app/desktop/typing_notes.hpp"

namespace penwright {

namespace {

// X11 lets any client send keystrokes through XTEST; there is nothing to grant.
// A missing DISPLAY is fixed only by starting again; a refused connection (too
// many clients, say) can pass, hence Check Again.
constexpr std::string_view FIXES[] = {
    "1. Start Penwright in an X11 session, or with DISPLAY naming a running X server.",
    "2. Use an X server that offers the XTEST extension (Xorg, Xvfb and XWayland do).",
    "3. Click 'Check Again'; after changing DISPLAY, restart Penwright.",
};

constexpr TypingNotes NOTES{
    .how =
        "Before we begin: Penwright types by sending keystrokes through the X server's XTEST extension. "
        "Nothing has to be granted; the X server only has to offer XTEST.",
    .limit = "",
    .fixes = FIXES,
    .ready = "Typing ready: the X server offers XTEST.",
    .unavailable = "Penwright cannot type: ",
    .check_again = true,
};

}  // namespace

const TypingNotes& typing_notes() { return NOTES; }

}  // namespace penwright
