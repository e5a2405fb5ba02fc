/*
 * Talks to the desktop portal over sd-bus: opens the session bus, sends calls and waits for their
 * answers. The real answer is a Response signal on a request path, so PortalRequests::send works
 * that path out from the connection's name and a fresh token, and subscribes before it calls.
 * wait_for_answer then drives the bus, which runs on_response and on_reply on the waiting thread,
 * and these fill in the PortalRequest whose address the slots hold.
 */
#include "common/portal_request.hpp"

#include <random>

namespace penwright {
namespace {

// In microseconds; bounds how long wait_for_answer sleeps before it asks stopped again.
constexpr std::uint64_t WAIT_SLICE_US = 100'000;

}  // namespace

std::expected<Bus, std::string> open_session_bus() {
    sd_bus* raw = nullptr;
    if (const int rc = sd_bus_open_user(&raw); rc < 0)
        return std::unexpected("no session bus to reach the desktop (D-Bus error " + std::to_string(-rc) + ")");
    return Bus{raw};
}

bool read_variant_string(sd_bus_message* m, std::string& out) {
    // When the variant holds another type, entering fails and the read position stays in front of
    // it, so on_response can still skip it.
    if (sd_bus_message_enter_container(m, 'v', "s") <= 0) return false;
    const char* text = nullptr;
    const bool read = sd_bus_message_read(m, "s", &text) >= 0;
    // The text belongs to the message, so it is copied out.
    if (read) out = text;
    sd_bus_message_exit_container(m);
    return read;
}

bool read_variant_u32(sd_bus_message* m, std::uint32_t& out) {
    if (sd_bus_message_enter_container(m, 'v', "u") <= 0) return false;
    const bool read = sd_bus_message_read(m, "u", &out) >= 0;
    sd_bus_message_exit_container(m);
    return read;
}

void PortalRequest::cancel() {
    if (answered_) return;
    // Whether Close succeeds is ignored: the request counts as answered with code 2 either way.
    sd_bus_call_method(bus_, PORTAL_NAME, path_.c_str(), "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                       "");
    answered_ = true;
    code_ = 2;
}

int PortalRequest::on_response(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* r = static_cast<PortalRequest*>(data);
    // Set before parsing, so that a malformed signal still ends the wait.
    r->answered_ = true;
    if (sd_bus_message_read(m, "u", &r->code_) < 0) return 0;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0) return 0;
        // A reader that returns false must leave the variant unread, since the skip starts from
        // there and the entry can only be exited once consumed.
        if (!r->read_ || !r->read_(key, m)) sd_bus_message_skip(m, "v");
        sd_bus_message_exit_container(m);
    }
    return 0;
}

int PortalRequest::on_reply(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* r = static_cast<PortalRequest*>(data);
    // A successful reply only acknowledges the call, so the wait goes on for the signal. After an
    // error no Response is expected, so the request ends here.
    if (const sd_bus_error* error = sd_bus_message_get_error(m); error != nullptr) {
        r->failure_ = error->message != nullptr ? error->message : error->name;
        r->answered_ = true;
        r->code_ = 2;
    }
    return 0;
}

PortalRequests::PortalRequests(sd_bus* bus) : bus_(bus) {
    const char* unique = nullptr;
    sd_bus_get_unique_name(bus, &unique);
    // ":1.42" becomes "1_42", as the portal names the caller's requests and sessions.
    for (const char c : std::string_view(unique != nullptr ? unique : "")) {
        if (c != ':') sender_ += c == '.' ? '_' : c;
    }
    token_base_ = "penwright" + std::to_string(std::random_device{}() & 0xffffff);
}

std::string PortalRequests::next_token() { return token_base_ + "_" + std::to_string(++count_); }

std::string PortalRequests::session_path(const std::string& session_token) const {
    return std::string(PORTAL_PATH) + "/session/" + sender_ + "/" + session_token;
}

std::expected<std::unique_ptr<PortalRequest>, std::string> PortalRequests::send(const char* interface,
                                                                                const char* method,
                                                                                const CallBuilder& build,
                                                                                ResultReader read) {
    const std::string token = next_token();
    // On the heap because both slots keep its raw address, which stays the same when the
    // unique_ptr is moved to the caller.
    std::unique_ptr<PortalRequest> request{
        new PortalRequest(bus_, std::string(PORTAL_PATH) + "/request/" + sender_ + "/" + token, std::move(read))};
    sd_bus_slot* raw_slot = nullptr;
    if (const int rc =
            sd_bus_match_signal(bus_, &raw_slot, PORTAL_NAME, request->path_.c_str(), "org.freedesktop.portal.Request",
                                "Response", PortalRequest::on_response, request.get());
        rc < 0)
        return std::unexpected("cannot listen for the desktop's answer: D-Bus error " + std::to_string(-rc));
    request->response_slot_.reset(raw_slot);
    sd_bus_message* raw = nullptr;
    int rc = sd_bus_message_new_method_call(bus_, &raw, PORTAL_NAME, PORTAL_PATH, interface, method);
    const BusMessage call{raw};
    if (rc >= 0) rc = build(call.get(), token);
    if (rc < 0) return std::unexpected(std::string("cannot build the ") + method + " call");
    raw_slot = nullptr;
    rc = sd_bus_call_async(bus_, &raw_slot, call.get(), PortalRequest::on_reply, request.get(), 0);
    if (rc < 0) return std::unexpected(std::string(method) + " could not be sent: D-Bus error " + std::to_string(-rc));
    // Releasing a slot unregisters its callback, so holding both in the request means neither can
    // run after it is destroyed.
    request->reply_slot_.reset(raw_slot);
    return request;
}

Waited wait_for_answer(sd_bus* bus, PortalRequest& request, const std::function<bool()>& stopped) {
    while (!request.answered()) {
        if (stopped()) {
            request.cancel();
            return Waited::Stopped;
        }
        const int rc = sd_bus_process(bus, nullptr);
        if (rc < 0) return Waited::Broken;
        // A positive result means something was processed and more may be queued, so the loop
        // sleeps only on 0.
        if (rc == 0) sd_bus_wait(bus, WAIT_SLICE_US);
    }
    return Waited::Answered;
}

}  // namespace penwright
