/*
 * Talks to the desktop's portal over the user's session bus to obtain a session that takes
 * keysyms. open_portal_session reads the portal's version, then runs CreateSession, SelectDevices
 * and Start in that order through one Requester; each waits for a Response signal, which
 * on_response decodes. Once the session handle is known, a DbusPortalSession owns the connection.
 * An early return after that drops the session object, which closes the session; success hands it
 * to the caller with the restore token. remote_desktop_portal_offered only reads a property, over
 * a connection of its own.
 */
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include <systemd/sd-bus.h>

#include "common/log.hpp"
#include "typing/portal_session.hpp"

namespace penwright {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop";
// A bit in a mask: SelectDevices asks for it in "types", and the device answers are tested with &,
// so an answer of 3 includes the keyboard too.
constexpr std::uint32_t KEYBOARD_DEVICE = 1;
// Until the user logs out or forgets it (version 2 and up).
constexpr std::uint32_t PERSIST_UNTIL_REVOKED = 2;
// A tenth of a second, the longest that a quiet bus keeps the request loop from asking `stopped`
// again.
constexpr std::uint64_t WAIT_SLICE_US = 100'000;

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
struct SlotUnref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};

// sd-bus's error, freed when it goes.
struct BusError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&e); }
    // `rc` is the negative errno that sd-bus returned, used when the error carries no message:
    // -110 reads "D-Bus error 110".
    std::string text(int rc) const {
        if (e.message != nullptr) return e.message;
        return std::string("D-Bus error ") + std::to_string(-rc);
    }
};

PortalFailure failed(std::string message) { return {PortalFailure::Kind::Failed, std::move(message)}; }

// What a Request's Response signal brought: the answer code and the string members of its results.
struct Response {
    bool arrived = false;
    // Starts as a failure, so an answer whose code cannot be read is not taken for the 0 that
    // means success.
    std::uint32_t code = 2;
    std::string session_handle;
    std::string restore_token;
    std::uint32_t devices = 0;
};

// Runs inside sd_bus_process, on the thread that waits in Requester::call, so the Response needs
// no lock. A malformed message leaves in place what was read before the bad part.
int on_response(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* r = static_cast<Response*>(data);
    // Set before anything is parsed, so that even an unreadable answer ends the wait.
    r->arrived = true;
    if (sd_bus_message_read(m, "u", &r->code) < 0) return 0;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0) return 0;
        const std::string_view name = key;
        const char* text = nullptr;
        if ((name == "session_handle" || name == "restore_token") && sd_bus_message_enter_container(m, 'v', "s") > 0) {
            if (sd_bus_message_read(m, "s", &text) >= 0)
                (name == "session_handle" ? r->session_handle : r->restore_token) = text;
            sd_bus_message_exit_container(m);
        } else if (name == "devices" && sd_bus_message_enter_container(m, 'v', "u") > 0) {
            sd_bus_message_read(m, "u", &r->devices);
            sd_bus_message_exit_container(m);
        } else {
            // Takes unknown keys, and known keys whose value has another type than expected. The
            // entry cannot be left while its value is still unread.
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    return 0;
}

// `type` is both the variant's signature and the format for `value`, so the C++ type must fit it:
// a const char* for "s", a 32-bit unsigned for "u". The first step that fails skips the rest, and
// its code is returned.
int append_entry(sd_bus_message* m, const char* key, const char* type, auto value) {
    int rc = sd_bus_message_open_container(m, 'e', "sv");
    if (rc >= 0) rc = sd_bus_message_append(m, "s", key);
    if (rc >= 0) rc = sd_bus_message_open_container(m, 'v', type);
    if (rc >= 0) rc = sd_bus_message_append(m, type, value);
    if (rc >= 0) rc = sd_bus_message_close_container(m);
    if (rc >= 0) rc = sd_bus_message_close_container(m);
    return rc;
}

// One mutex covers the closed flag and the bus calls, since two threads must not use an sd-bus
// connection at once. close() therefore waits for a key that is being sent, and a key that comes
// after it gets false without reaching the bus.
class DbusPortalSession final : public PortalSession {
public:
    DbusPortalSession(Bus bus, std::string handle) : bus_(std::move(bus)), handle_(std::move(handle)) {}
    // The body runs before bus_ is destroyed, so Close still has a connection to go out on.
    ~DbusPortalSession() override { close(); }

    bool notify_keysym(std::uint32_t keysym, bool down) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        BusError error;
        // The 0 after the handle is the entry count of an empty options array; the last argument
        // is 1 for down and 0 for up. The call waits for its reply, so an error belongs to this
        // very key.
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
        // Set before the call, so a Close that fails is not tried again by the destructor.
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

// One portal request: subscribes to its Response before calling `method` (so
// the answer cannot come first), then waits for the answer or `stopped`.
class Requester {
public:
    explicit Requester(sd_bus* bus) : bus_(bus) {
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus, &unique);
        // ":1.42" becomes "1_42", as the portal names the caller's requests.
        for (const char c : std::string_view(unique != nullptr ? unique : "")) {
            if (c != ':') sender_ += c == '.' ? '_' : c;
        }
        // The random part is below 16777216. next_token adds a counter, so a base of penwright77
        // gives penwright77_1, then penwright77_2.
        token_base_ = "penwright" + std::to_string(std::random_device{}() & 0xffffff);
    }

    std::string next_token() { return token_base_ + "_" + std::to_string(++count_); }

    // `build` appends the method's arguments; its a{sv} gets the handle_token from it.
    std::expected<Response, PortalFailure> call(const char* method,
                                                const std::function<int(sd_bus_message*, const std::string&)>& build,
                                                const std::function<bool()>& stopped) {
        const std::string token = next_token();
        // The portal builds the same path from the caller's bus name and the handle_token, which
        // is why it is known before the call: sender 1_42 and token penwright77_2 give a path
        // ending in "/request/1_42/penwright77_2". `build` must send exactly this token, or the
        // match hears nothing.
        const std::string path = std::string(PORTAL_PATH) + "/request/" + sender_ + "/" + token;
        Response response;
        sd_bus_slot* raw_slot = nullptr;
        if (const int rc = sd_bus_match_signal(bus_, &raw_slot, PORTAL_NAME, path.c_str(),
                                               "org.freedesktop.portal.Request", "Response", on_response, &response);
            rc < 0)
            return std::unexpected(
                failed("cannot listen for the desktop's answer: D-Bus error " + std::to_string(-rc)));
        // Declared after `response` and so destroyed before it: the match, which holds a pointer
        // to `response`, is gone first on every return.
        const std::unique_ptr<sd_bus_slot, SlotUnref> slot{raw_slot};
        sd_bus_message* raw = nullptr;
        int rc = sd_bus_message_new_method_call(bus_, &raw, PORTAL_NAME, PORTAL_PATH, REMOTE_DESKTOP, method);
        const Message call{raw};
        if (rc >= 0) rc = build(call.get(), token);
        if (rc < 0) return std::unexpected(failed(std::string("cannot build the ") + method + " call"));
        BusError error;
        sd_bus_message* raw_reply = nullptr;
        // The reply only says that the portal took the request; the answer comes as a signal. One
        // that arrives during this call stays queued until sd_bus_process below dispatches it.
        rc = sd_bus_call(bus_, call.get(), 0, &error.e, &raw_reply);
        const Message reply{raw_reply};
        if (rc < 0) return std::unexpected(failed(std::string(method) + " failed: " + error.text(rc)));
        while (!response.arrived) {
            if (stopped()) {
                sd_bus_call_method(bus_, PORTAL_NAME, path.c_str(), "org.freedesktop.portal.Request", "Close", nullptr,
                                   nullptr, "");
                return std::unexpected(PortalFailure{PortalFailure::Kind::Stopped, "stopped"});
            }
            rc = sd_bus_process(bus_, nullptr);
            if (rc < 0) return std::unexpected(failed("the connection to the desktop broke"));
            // Waits only when nothing was left to process, so queued messages are worked through
            // without a pause.
            if (rc == 0) sd_bus_wait(bus_, WAIT_SLICE_US);
        }
        if (response.code == 1)
            return std::unexpected(PortalFailure{PortalFailure::Kind::Refused, "the desktop's question was declined"});
        if (response.code != 0)
            return std::unexpected(failed(std::string("the desktop ended the ") + method + " request"));
        return response;
    }

private:
    sd_bus* bus_;
    std::string sender_;
    std::string token_base_;
    unsigned count_ = 0;
};

}  // namespace

std::expected<PortalGrant, PortalFailure> open_portal_session(const std::string& restore_token,
                                                              const std::function<bool()>& stopped) {
    sd_bus* raw_bus = nullptr;
    if (const int rc = sd_bus_open_user(&raw_bus); rc < 0)
        return std::unexpected(PortalFailure{PortalFailure::Kind::Unavailable, "no session bus to reach the desktop"});
    Bus bus{raw_bus};
    std::uint32_t version = 0;
    {
        BusError error;
        if (const int rc = sd_bus_get_property_trivial(bus.get(), PORTAL_NAME, PORTAL_PATH, REMOTE_DESKTOP, "version",
                                                       &error.e, 'u', &version);
            rc < 0)
            return std::unexpected(
                PortalFailure{PortalFailure::Kind::Unavailable, "the desktop has no remote-desktop portal"});
    }
    log().info("Remote-desktop portal version {}", version);

    Requester requests{bus.get()};
    const std::string session_token = requests.next_token();
    auto created = requests.call(
        "CreateSession",
        [&](sd_bus_message* m, const std::string& token) {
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

    // `bus` has been moved into `session`, but the connection behind it is the same, so the
    // pointer in `requests` holds for as long as `session` lives.
    auto selected = requests.call(
        "SelectDevices",
        [&](sd_bus_message* m, const std::string& token) {
            int rc = sd_bus_message_append(m, "o", handle.c_str());
            if (rc >= 0) rc = sd_bus_message_open_container(m, 'a', "{sv}");
            if (rc >= 0) rc = append_entry(m, "handle_token", "s", token.c_str());
            if (rc >= 0) rc = append_entry(m, "types", "u", KEYBOARD_DEVICE);
            // Below version 2 both entries are left out, so no lasting permission is asked for and
            // a kept token goes unused.
            if (version >= 2 && rc >= 0) rc = append_entry(m, "persist_mode", "u", PERSIST_UNTIL_REVOKED);
            if (version >= 2 && !restore_token.empty() && rc >= 0)
                rc = append_entry(m, "restore_token", "s", restore_token.c_str());
            if (rc >= 0) rc = sd_bus_message_close_container(m);
            return rc;
        },
        stopped);
    if (!selected) return std::unexpected(selected.error());

    auto started = requests.call(
        "Start",
        [&](sd_bus_message* m, const std::string& token) {
            int rc = sd_bus_message_append(m, "os", handle.c_str(), "");
            if (rc >= 0) rc = sd_bus_message_open_container(m, 'a', "{sv}");
            if (rc >= 0) rc = append_entry(m, "handle_token", "s", token.c_str());
            if (rc >= 0) rc = sd_bus_message_close_container(m);
            return rc;
        },
        stopped);
    if (!started) return std::unexpected(started.error());
    // Start can succeed without the keyboard: devices 2 gives 2 & 1 = 0 and counts as refused, and
    // so does an answer without that member, where devices stays 0.
    if ((started->devices & KEYBOARD_DEVICE) == 0)
        return std::unexpected(PortalFailure{PortalFailure::Kind::Refused, "the desktop did not allow the keyboard"});
    return PortalGrant{std::move(session), started->restore_token};
}

bool remote_desktop_portal_offered() {
    sd_bus* raw_bus = nullptr;
    if (sd_bus_open_user(&raw_bus) < 0) return false;
    Bus bus{raw_bus};
    BusError error;
    std::uint32_t devices = 0;
    // Reading a property opens no session, so the user is asked nothing.
    const int rc = sd_bus_get_property_trivial(bus.get(), PORTAL_NAME, PORTAL_PATH, REMOTE_DESKTOP,
                                               "AvailableDeviceTypes", &error.e, 'u', &devices);
    if (rc < 0) {
        log().info("No remote-desktop portal: {}", error.text(rc));
        return false;
    }
    return (devices & KEYBOARD_DEVICE) != 0;
}

}  // namespace penwright
