/*
 * Opens a keyboard session with the remote-desktop portal over the session bus and sends keysyms
 * through it. open_portal_session makes three requests in a fixed order, CreateSession,
 * SelectDevices and Start, each through ask, which waits for the answer and turns it into a
 * Granted or a GrantFailure. The connection moves into DbusPortalSession once the desktop has
 * named a session, so a failure after that closes the session as the object is destroyed. On
 * success the caller gets that object and sends keys until it is closed.
 */
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <systemd/sd-bus.h>

#include "common/log.hpp"
#include "common/portal_request.hpp"
#include "typing/portal/portal_session.hpp"

namespace penwright {
namespace {

constexpr const char* REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t KEYBOARD_DEVICE = 1;
// Until the user logs out or forgets it (version 2 and up).
constexpr std::uint32_t PERSIST_UNTIL_REVOKED = 2;

GrantFailure failed(std::string message) { return {GrantFailure::Kind::Failed, std::move(message)}; }

// What the remote-desktop requests' answers carry.
struct Granted {
    // Later calls name the session by this handle, which CreateSession's answer carries.
    std::string session_handle;
    std::string restore_token;
    // A set of bits, one for each device type. It stays 0 if the answer has no such entry, which
    // reads as no keyboard.
    std::uint32_t devices = 0;
};

// Owns the connection and the session handle. The mutex keeps a key call and close from
// overlapping, so no key is sent once close has set closed_.
class DbusPortalSession final : public GrantedSession {
public:
    DbusPortalSession(Bus bus, std::string handle) : bus_(std::move(bus)), handle_(std::move(handle)) {}
    ~DbusPortalSession() override { close(); }

    bool notify_keysym(std::uint32_t keysym, bool down) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        BusError error;
        // The arguments are the session handle, an options dictionary with 0 entries, the keysym
        // as a signed number, and the state, 1 for down and 0 for up. The call waits for the
        // reply, so true means that the portal accepted the key, not that a window received it.
        const int rc = sd_bus_call_method(bus_.get(), PORTAL_NAME, PORTAL_PATH, REMOTE_DESKTOP, "NotifyKeyboardKeysym",
                                          &error.e, nullptr, "oa{sv}iu", handle_.c_str(), 0,
                                          static_cast<std::int32_t>(keysym), down ? 1u : 0u);
        if (rc < 0) {
            log().warn("The desktop took no key: {}", error.text(rc));
            return false;
        }
        return true;
    }

    void close() override {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        // Set before the call, so that a Close that fails is not tried again by the destructor,
        // and later keys return false without using the bus.
        closed_ = true;
        BusError error;
        const int rc = sd_bus_call_method(bus_.get(), PORTAL_NAME, handle_.c_str(), "org.freedesktop.portal.Session",
                                          "Close", &error.e, nullptr, "");
        if (rc < 0) log().warn("Closing the remote-desktop session failed: {}", error.text(rc));
        // The session also ends with the connection, which goes with this object.
    }

private:
    std::mutex mutex_;
    Bus bus_;
    std::string handle_;
    bool closed_ = false;
};

// Asks one remote-desktop request and waits for its answer.
std::expected<Granted, GrantFailure> ask(sd_bus* bus, PortalRequests& requests, const char* method,
                                         const CallBuilder& build, const std::function<bool()>& stopped) {
    // Declared before the request, whose reader writes into it by reference.
    Granted granted;
    auto request = requests.send(REMOTE_DESKTOP, method, build, [&granted](std::string_view key, sd_bus_message* m) {
        if (key == "session_handle") return read_variant_string(m, granted.session_handle);
        if (key == "restore_token") return read_variant_string(m, granted.restore_token);
        if (key == "devices") return read_variant_u32(m, granted.devices);
        return false;
    });
    if (!request) return std::unexpected(failed(request.error()));
    switch (wait_for_answer(bus, **request, stopped)) {
        case Waited::Answered: break;
        case Waited::Stopped: return std::unexpected(GrantFailure{GrantFailure::Kind::Stopped, "stopped"});
        case Waited::Broken: return std::unexpected(failed("the connection to the desktop broke"));
    }
    // A failed call is reported in its own words before the response code is looked at. Of the
    // codes, 0 is success, 1 means the user declined and becomes Refused, and the others become
    // Failed.
    if (!(*request)->failure().empty())
        return std::unexpected(failed(std::string(method) + " failed: " + (*request)->failure()));
    if ((*request)->code() == 1)
        return std::unexpected(GrantFailure{GrantFailure::Kind::Refused, "the desktop's question was declined"});
    if ((*request)->code() != 0)
        return std::unexpected(failed(std::string("the desktop ended the ") + method + " request"));
    return granted;
}

}  // namespace

std::expected<DesktopGrant, GrantFailure> open_portal_session(const std::string& restore_token,
                                                              const std::function<bool()>& stopped) {
    auto opened = open_session_bus();
    if (!opened) return std::unexpected(GrantFailure{GrantFailure::Kind::Unavailable, opened.error()});
    Bus bus = std::move(*opened);
    // Stays valid once the session below owns the connection.
    sd_bus* const b = bus.get();
    std::uint32_t version = 0;
    {
        BusError error;
        // Reading the version also tests whether the portal exists, so an error here is
        // Unavailable and not Failed.
        if (const int rc = sd_bus_get_property_trivial(bus.get(), PORTAL_NAME, PORTAL_PATH, REMOTE_DESKTOP, "version",
                                                       &error.e, 'u', &version);
            rc < 0)
            return std::unexpected(
                GrantFailure{GrantFailure::Kind::Unavailable, "the desktop has no remote-desktop portal"});
    }
    log().info("Remote-desktop portal version {}", version);

    PortalRequests requests{b};
    // This token names the session; the one ask passes to each builder names a single request.
    const std::string session_token = requests.next_token();
    auto created = ask(
        b, requests, "CreateSession",
        [&](sd_bus_message* m, const std::string& token) {
            // rc carries the first error through: once it is negative, the remaining steps are
            // skipped and the builder returns it.
            int rc = sd_bus_message_open_container(m, 'a', "{sv}");
            if (rc >= 0) rc = append_entry(m, "handle_token", "s", token.c_str());
            if (rc >= 0) rc = append_entry(m, "session_handle_token", "s", session_token.c_str());
            if (rc >= 0) rc = sd_bus_message_close_container(m);
            return rc;
        },
        stopped);
    if (!created) return std::unexpected(created.error());
    if (created->session_handle.empty()) return std::unexpected(failed("the desktop made no session"));
    // From here the session exists: closing it on every way out takes the desktop's question away too.
    auto session = std::make_shared<DbusPortalSession>(std::move(bus), created->session_handle);
    const std::string handle = created->session_handle;

    auto selected = ask(
        b, requests, "SelectDevices",
        [&](sd_bus_message* m, const std::string& token) {
            int rc = sd_bus_message_append(m, "o", handle.c_str());
            if (rc >= 0) rc = sd_bus_message_open_container(m, 'a', "{sv}");
            if (rc >= 0) rc = append_entry(m, "handle_token", "s", token.c_str());
            if (rc >= 0) rc = append_entry(m, "types", "u", KEYBOARD_DEVICE);
            // Persistence needs version 2 of the portal. With version 1 both entries are left out,
            // even when there is a stored token, and the options hold only handle_token and types.
            if (version >= 2 && rc >= 0) rc = append_entry(m, "persist_mode", "u", PERSIST_UNTIL_REVOKED);
            if (version >= 2 && !restore_token.empty() && rc >= 0)
                rc = append_entry(m, "restore_token", "s", restore_token.c_str());
            if (rc >= 0) rc = sd_bus_message_close_container(m);
            return rc;
        },
        stopped);
    if (!selected) return std::unexpected(selected.error());

    auto started = ask(
        b, requests, "Start",
        [&](sd_bus_message* m, const std::string& token) {
            int rc = sd_bus_message_append(m, "os", handle.c_str(), "");
            if (rc >= 0) rc = sd_bus_message_open_container(m, 'a', "{sv}");
            if (rc >= 0) rc = append_entry(m, "handle_token", "s", token.c_str());
            if (rc >= 0) rc = sd_bus_message_close_container(m);
            return rc;
        },
        stopped);
    if (!started) return std::unexpected(started.error());
    // Start can succeed without granting the keyboard. A devices value of 3 passes, as 3 & 1 is 1;
    // a value of 2 gives 0 and counts as Refused, and returning here closes the session.
    if ((started->devices & KEYBOARD_DEVICE) == 0)
        return std::unexpected(GrantFailure{GrantFailure::Kind::Refused, "the desktop did not allow the keyboard"});
    // The restore token may be empty, so whoever stores it has to check first.
    return DesktopGrant{std::move(session), started->restore_token};
}

// Only reads a property, so it creates no session and puts no question to the user. A missing bus,
// a missing portal and a portal without keyboard support all give false.
bool remote_desktop_portal_offered() {
    auto bus = open_session_bus();
    if (!bus) return false;
    BusError error;
    std::uint32_t devices = 0;
    const int rc = sd_bus_get_property_trivial(bus->get(), PORTAL_NAME, PORTAL_PATH, REMOTE_DESKTOP,
                                               "AvailableDeviceTypes", &error.e, 'u', &devices);
    if (rc < 0) {
        log().info("No remote-desktop portal: {}", error.text(rc));
        return false;
    }
    return (devices & KEYBOARD_DEVICE) != 0;
}

}  // namespace penwright
