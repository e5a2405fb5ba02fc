#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/io_error.hpp"
#include "typing/portal_session.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {

// How a run types on a desktop that lets keys in only through its remote-desktop
// portal (GNOME, KDE on Wayland). Set in AppState::portal_way when the session
// calls for it; a test hands in its own.
struct PortalWay {
    // Asks the desktop for a session, on a worker thread; gives up once `stopped`.
    std::function<std::expected<PortalGrant, PortalFailure>(const std::function<bool()>& stopped)> ask;
    // The distinct characters of the text that the desktop's keyboard layout cannot
    // type, checked before the first key.
    std::function<std::u32string(std::string_view text)> untypeable;
    // What the typing worker types with through the session, leaving `skipped` out.
    std::function<TypingEnvironment(std::shared_ptr<PortalSession> session, std::u32string skipped)> typing_environment;
    // Forgets the desktop's lasting permission (portal version 2 and up), so it asks again.
    std::function<IoResult()> forget_permission;
};

// The system's: the real portal, its restore token kept in the data folder (see
// portal_token.hpp), the desktop's keymap, and keys only while the program's own
// window does not have the focus (`own_focused`, kept by the window).
#ifndef _WIN32
PortalWay system_portal_way(std::shared_ptr<const std::atomic<bool>> own_focused);
#endif

// On such a desktop, said while a run types.
inline constexpr const char* PORTAL_FOCUS_NOTE =
    "On this desktop Penwright cannot tell the other windows apart: keep the window you want the text in in front. "
    "Typing pauses while Penwright's own window has the focus.";

// The settings' line on the desktop's lasting permission.
inline constexpr const char* PORTAL_PERMISSION_NOTE =
    "Where the desktop can remember that it allowed Penwright to type, Penwright keeps that permission in the file "
    "remote-desktop-token in its data folder (~/.config/Penwright). Forget it, and the desktop asks again.";

// Why a portal run ended before its countdown, in words.
std::string portal_failure_message(const PortalFailure& failure);

// The question before typing when the layout lacks some of the text's characters.
std::string untypeable_message(const std::u32string& missing);

}  // namespace penwright
