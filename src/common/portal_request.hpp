#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <systemd/sd-bus.h>

// What talking to the desktop's portals over the session bus takes, whichever
// portal: the connection, D-Bus errors in words, and requests whose answer comes
// later as a Response signal on a path the caller can foresee.
namespace penwright {

inline constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
struct BusMessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using BusMessage = std::unique_ptr<sd_bus_message, BusMessageUnref>;
struct BusSlotUnref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using BusSlot = std::unique_ptr<sd_bus_slot, BusSlotUnref>;

// sd-bus's error, freed when it goes.
struct BusError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&e); }
    std::string text(int rc) const {
        if (e.message != nullptr) return e.message;
        return std::string("D-Bus error ") + std::to_string(-rc);
    }
};

// The user's session bus, or why there is none.
std::expected<Bus, std::string> open_session_bus();

// One {key: value} entry of an a{sv} dictionary, its value of D-Bus `type`.
template <typename T>
int append_entry(sd_bus_message* m, const char* key, const char* type, T value) {
    int rc = sd_bus_message_open_container(m, 'e', "sv");
    if (rc >= 0) rc = sd_bus_message_append(m, "s", key);
    if (rc >= 0) rc = sd_bus_message_open_container(m, 'v', type);
    if (rc >= 0) rc = sd_bus_message_append(m, type, value);
    if (rc >= 0) rc = sd_bus_message_close_container(m);
    if (rc >= 0) rc = sd_bus_message_close_container(m);
    return rc;
}

// Reads a variant holding a string or a 32-bit unsigned number; false when it
// holds something else, which is then left unread.
bool read_variant_string(sd_bus_message* m, std::string& out);
bool read_variant_u32(sd_bus_message* m, std::uint32_t& out);

// Given each entry of a Response's results, the message at the entry's variant,
// which it reads; false leaves the variant to be skipped.
using ResultReader = std::function<bool(std::string_view key, sd_bus_message* m)>;
// Appends a method's arguments, given the handle_token its options must carry.
using CallBuilder = std::function<int(sd_bus_message* m, const std::string& handle_token)>;

// A portal request on its way: the method call has gone out, and its Response
// is listened for. Stays on the thread of its connection.
class PortalRequest {
public:
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;
    ~PortalRequest() = default;

    bool answered() const { return answered_; }
    // The method call itself failed (no such portal, bad arguments): in words.
    const std::string& failure() const { return failure_; }
    // Once answered: 0 granted, 1 declined by the user, 2 anything else.
    std::uint32_t code() const { return code_; }
    // Takes the question back from the desktop (its dialog goes away).
    void cancel();

private:
    friend class PortalRequests;
    PortalRequest(sd_bus* bus, std::string path, ResultReader read)
        : bus_(bus), path_(std::move(path)), read_(std::move(read)) {}
    static int on_response(sd_bus_message* m, void* data, sd_bus_error*);
    static int on_reply(sd_bus_message* m, void* data, sd_bus_error*);

    sd_bus* bus_;
    std::string path_;
    ResultReader read_;
    BusSlot response_slot_;
    BusSlot reply_slot_;
    bool answered_ = false;
    std::uint32_t code_ = 2;
    std::string failure_;
};

// Sends a connection's portal requests, naming each so its answer can be
// listened for before the call goes out.
class PortalRequests {
public:
    explicit PortalRequests(sd_bus* bus);

    // A token no earlier request or session of this connection used.
    std::string next_token();
    // Where the session made with `session_token` lives.
    std::string session_path(const std::string& session_token) const;

    // Calls `interface`.`method` without waiting for the answer.
    std::expected<std::unique_ptr<PortalRequest>, std::string> send(const char* interface, const char* method,
                                                                    const CallBuilder& build, ResultReader read);

private:
    sd_bus* bus_;
    std::string sender_;
    std::string token_base_;
    unsigned count_ = 0;
};

// Waits for the answer, a tenth of a second at a time; gives up (taking the
// question back) once `stopped` says so.
enum class Waited { Answered, Stopped, Broken };
Waited wait_for_answer(sd_bus* bus, PortalRequest& request, const std::function<bool()>& stopped);

}  // namespace penwright
