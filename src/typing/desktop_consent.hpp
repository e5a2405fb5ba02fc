#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/io_error.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {

// Keys into a desktop that has allowed them for a while (the remote-desktop
// portal's session): keysyms in, looked up by the desktop in its own layout.
// Safe to use from one thread while another closes it.
class GrantedSession {
public:
    GrantedSession() = default;
    GrantedSession(const GrantedSession&) = delete;
    GrantedSession& operator=(const GrantedSession&) = delete;
    virtual ~GrantedSession() = default;

    // One key going down or up; false once the session is closed or broken.
    virtual bool notify_keysym(std::uint32_t keysym, bool down) = 0;
    // Ends the session, so the desktop takes its "remote control" sign away.
    // Once is enough; later calls do nothing.
    virtual void close() = 0;
};

// Why the desktop granted no session.
struct GrantFailure {
    enum class Kind {
        Unavailable,  // the desktop has no way to grant keys
        Refused,      // the user said no
        Stopped,      // the run was stopped while the desktop asked
        Failed,       // anything else; `message` says what
    };
    Kind kind = Kind::Failed;
    std::string message;
};

struct DesktopGrant {
    std::shared_ptr<GrantedSession> session;
    // What spares the user the question next time (where the desktop gives one);
    // empty when it gave none.
    std::string restore_token;
};

// How a run types on a desktop that lets keys in only once the user allows it
// (GNOME, KDE on Wayland, through their remote-desktop portal). Part of the
// typing route where the session calls for it; a test hands in its own.
struct DesktopConsent {
    // Asks the desktop for a session, on a worker thread; gives up once `stopped`.
    std::function<std::expected<DesktopGrant, GrantFailure>(const std::function<bool()>& stopped)> ask;
    // The distinct characters of the text that the desktop's keyboard layout cannot
    // type, checked before the first key.
    std::function<std::u32string(std::string_view text)> untypeable;
    // What the typing worker types with through the session, leaving `skipped` out.
    std::function<TypingEnvironment(std::shared_ptr<GrantedSession> session, std::u32string skipped)>
        typing_environment;
    // Forgets the desktop's lasting permission, so it asks again; unset where
    // there is none to forget.
    std::function<IoResult()> forget_permission;
    // Said while such a run types, and in the settings beside forgetting the
    // permission.
    std::string focus_note;
    std::string permission_note;
};

}  // namespace penwright
