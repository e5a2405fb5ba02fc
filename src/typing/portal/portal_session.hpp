#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "typing/desktop_consent.hpp"

namespace penwright {

// Asks the desktop's RemoteDesktop portal for a session with the keyboard, which
// the desktop may put to the user (GNOME asks in a dialog, KDE notifies).
// `restore_token` is one an earlier session gave, or empty. Blocks until the
// desktop answers or `stopped` says to give up, which it asks a few times a second.
std::expected<DesktopGrant, GrantFailure> open_portal_session(const std::string& restore_token,
                                                              const std::function<bool()>& stopped);

// Whether the session's desktop offers a remote-desktop portal that can take a
// keyboard. Asks the session bus once, which may start the portal service.
bool remote_desktop_portal_offered();

// Said while a run types through the portal.
inline constexpr const char* PORTAL_FOCUS_NOTE =
    "On this desktop Penwright cannot tell the other windows apart: keep the window you want the text in in front. "
    "Typing pauses while Penwright's own window has the focus.";

// The settings' line on the desktop's lasting permission.
inline constexpr const char* PORTAL_PERMISSION_NOTE =
    "Where the desktop can remember that it allowed Penwright to type, Penwright keeps that permission in the file "
    "remote-desktop-token in its data folder (~/.config/Penwright). Forget it, and the desktop asks again.";

// The consent of a desktop that takes keys through its remote-desktop portal:
// the real portal, its restore token kept in the data folder (see
// portal_token.hpp), the desktop's keymap, and keys only while the program's own
// window does not have the focus (`own_focused`, kept by the window).
DesktopConsent portal_consent(std::shared_ptr<const std::atomic<bool>> own_focused);

}  // namespace penwright
