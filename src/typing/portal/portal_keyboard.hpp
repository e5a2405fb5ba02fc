#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "typing/focus_probe.hpp"
#include "typing/keyboard.hpp"
#include "typing/portal/portal_session.hpp"

namespace penwright {

// Keystrokes through a remote-desktop session: each character as its keysym,
// which the desktop looks up in its own layout (adding Shift or AltGr where the
// layout needs them). A character in `skipped` is left out: the user was told
// before the run that this desktop cannot type it, and chose to type the rest.
std::unique_ptr<Keyboard> make_portal_keyboard(std::shared_ptr<GrantedSession> session, std::u32string skipped);

// Such a desktop names no window to the program. The only thing known is
// whether the program's own window has the focus (`own_focused`, set by the
// window); while it has not, keys go to "the other window", one identity for
// all of them. Modifier keys held by the user cannot be read either.
std::unique_ptr<FocusProbe> make_portal_focus_probe(std::shared_ptr<const std::atomic<bool>> own_focused);

}  // namespace penwright
