#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace penwright {

// A remote-desktop session that the desktop has allowed: keysyms in, looked up
// by the desktop in its own layout. Safe to use from one thread while another
// closes it.
class PortalSession {
public:
    PortalSession() = default;
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;
    virtual ~PortalSession() = default;

    // One key going down or up; false once the session is closed or broken.
    virtual bool notify_keysym(std::uint32_t keysym, bool down) = 0;
    // Ends the session, so the desktop takes its "remote control" sign away.
    // Once is enough; later calls do nothing.
    virtual void close() = 0;
};

// Why there is no session.
struct PortalFailure {
    enum class Kind {
        Unavailable,  // the desktop has no remote-desktop portal
        Refused,      // the user said no
        Stopped,      // the run was stopped while the desktop asked
        Failed,       // anything else; `message` says what
    };
    Kind kind = Kind::Failed;
    std::string message;
};

struct PortalGrant {
    std::shared_ptr<PortalSession> session;
    // What spares the user the question next time (portal version 2 and up);
    // empty when the desktop gave none.
    std::string restore_token;
};

// Asks the desktop's RemoteDesktop portal for a session with the keyboard, which
// the desktop may put to the user (GNOME asks in a dialog, KDE notifies).
// `restore_token` is one an earlier session gave, or empty. Blocks until the
// desktop answers or `stopped` says to give up, which it asks a few times a second.
std::expected<PortalGrant, PortalFailure> open_portal_session(const std::string& restore_token,
                                                              const std::function<bool()>& stopped);

// Whether the session's desktop offers a remote-desktop portal that can take a
// keyboard. Asks the session bus once, which may start the portal service.
bool remote_desktop_portal_offered();

}  // namespace penwright
