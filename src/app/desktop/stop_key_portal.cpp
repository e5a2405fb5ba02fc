#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/desktop/stop_key_linux.hpp"
#include "common/log.hpp"
#include "common/portal_request.hpp"

namespace penwright {
namespace {

constexpr const char* GLOBAL_SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* STOP_SHORTCUT = "stop";
constexpr const char* STOP_DESCRIPTION = "Stop Penwright's typing";
constexpr const char* PREFERRED_TRIGGER = "Escape";
// The same session name every time: KDE Plasma 5 keeps a shortcut, and any key
// the user gave it, under the name of the session that asked for it.
constexpr const char* SESSION_TOKEN = "penwright_stop";
constexpr std::uint64_t WAIT_SLICE_US = 100'000;

// The one shortcut, as a(sa{sv}).
int append_shortcuts(sd_bus_message* m) {
    int rc = sd_bus_message_open_container(m, 'a', "(sa{sv})");
    if (rc >= 0) rc = sd_bus_message_open_container(m, 'r', "sa{sv}");
    if (rc >= 0) rc = sd_bus_message_append(m, "s", STOP_SHORTCUT);
    if (rc >= 0) rc = sd_bus_message_open_container(m, 'a', "{sv}");
    if (rc >= 0) rc = append_entry(m, "description", "s", STOP_DESCRIPTION);
    if (rc >= 0) rc = append_entry(m, "preferred_trigger", "s", PREFERRED_TRIGGER);
    if (rc >= 0) rc = sd_bus_message_close_container(m);
    if (rc >= 0) rc = sd_bus_message_close_container(m);
    if (rc >= 0) rc = sd_bus_message_close_container(m);
    return rc;
}

// The stop shortcut as an answer lists it.
struct Listed {
    bool listed = false;
    std::string trigger;  // in the desktop's words ("Esc"); empty: no key given to it
};

// An answer's "shortcuts" entry: a variant holding a(sa{sv}).
bool read_shortcuts(sd_bus_message* m, Listed& out) {
    if (sd_bus_message_enter_container(m, 'v', "a(sa{sv})") <= 0) return false;
    if (sd_bus_message_enter_container(m, 'a', "(sa{sv})") > 0) {
        while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
            const char* id = nullptr;
            if (sd_bus_message_read(m, "s", &id) < 0) break;
            const bool ours = std::string_view(id) == STOP_SHORTCUT;
            out.listed = out.listed || ours;
            if (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
                while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                    const char* key = nullptr;
                    if (sd_bus_message_read(m, "s", &key) < 0) break;
                    const bool trigger = ours && std::string_view(key) == "trigger_description";
                    if (!trigger || !read_variant_string(m, out.trigger)) sd_bus_message_skip(m, "v");
                    sd_bus_message_exit_container(m);
                }
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return true;
}

// One session of the GlobalShortcuts portal holding the stop shortcut, used on
// the thread that opened it. The desktop holds the key while the session is
// open; it closes when this goes.
class ShortcutSession {
public:
    enum class State { Asking, Bound, Unbound };

    // `may_bind`: whether the desktop may be asked to bind the shortcut, which it
    // may put to the user, when the session does not bring it along already.
    static std::expected<std::unique_ptr<ShortcutSession>, std::string> open(bool may_bind) {
        auto bus = open_session_bus();
        if (!bus) return std::unexpected(bus.error());
        std::unique_ptr<ShortcutSession> s{new ShortcutSession(std::move(*bus), may_bind)};
        sd_bus_slot* raw = nullptr;
        if (const int rc = sd_bus_match_signal(s->bus_.get(), &raw, PORTAL_NAME, PORTAL_PATH, GLOBAL_SHORTCUTS,
                                               "Activated", &ShortcutSession::on_activated, s.get());
            rc < 0)
            return std::unexpected("cannot listen for the shortcut: D-Bus error " + std::to_string(-rc));
        s->activated_slot_.reset(raw);
        auto created = s->requests_.send(
            GLOBAL_SHORTCUTS, "CreateSession",
            [](sd_bus_message* m, const std::string& token) {
                int rc = sd_bus_message_open_container(m, 'a', "{sv}");
                if (rc >= 0) rc = append_entry(m, "handle_token", "s", token.c_str());
                if (rc >= 0) rc = append_entry(m, "session_handle_token", "s", SESSION_TOKEN);
                // Plasma 5 binds the shortcuts it is given here, and lists them in its answer.
                if (rc >= 0) rc = sd_bus_message_open_container(m, 'e', "sv");
                if (rc >= 0) rc = sd_bus_message_append(m, "s", "shortcuts");
                if (rc >= 0) rc = sd_bus_message_open_container(m, 'v', "a(sa{sv})");
                if (rc >= 0) rc = append_shortcuts(m);
                if (rc >= 0) rc = sd_bus_message_close_container(m);
                if (rc >= 0) rc = sd_bus_message_close_container(m);
                if (rc >= 0) rc = sd_bus_message_close_container(m);
                return rc;
            },
            s->listing_reader());
        if (!created) return std::unexpected(created.error());
        s->pending_ = std::move(*created);
        return s;
    }

    ShortcutSession(const ShortcutSession&) = delete;
    ShortcutSession& operator=(const ShortcutSession&) = delete;

    ~ShortcutSession() {
        if (pending_) pending_->cancel();
        // The session also ends with the connection, which goes with this object.
        if (session_open_)
            sd_bus_call_method_async(bus_.get(), nullptr, PORTAL_NAME, handle_.c_str(),
                                     "org.freedesktop.portal.Session", "Close", nullptr, nullptr, "");
    }

    // Handles what has arrived; never waits.
    void pump() {
        for (;;) {
            const int rc = sd_bus_process(bus_.get(), nullptr);
            if (rc < 0) {
                unbound("the connection to the desktop broke");
                return;
            }
            if (pending_ && pending_->answered()) answered();
            if (rc == 0) return;
        }
    }

    // Waits until the desktop has answered, or `stopped`.
    void settle(const std::function<bool()>& stopped) {
        while (state_ == State::Asking && !stopped()) {
            pump();
            if (state_ == State::Asking) sd_bus_wait(bus_.get(), WAIT_SLICE_US);
        }
    }

    State state() const { return state_; }
    const std::string& trigger() const { return listed_.trigger; }
    const std::string& why_unbound() const { return why_; }

    // Whether the shortcut was pressed since the last call.
    bool take_activated() { return std::exchange(activated_, false) && state_ == State::Bound; }

private:
    ShortcutSession(Bus bus, bool may_bind)
        : bus_(std::move(bus)),
          requests_(bus_.get()),
          handle_(requests_.session_path(SESSION_TOKEN)),
          may_bind_(may_bind) {}

    ResultReader listing_reader() {
        return [this](std::string_view key, sd_bus_message* m) {
            return key == "shortcuts" && read_shortcuts(m, listed_);
        };
    }

    static int on_activated(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<ShortcutSession*>(data);
        const char* session = nullptr;
        const char* id = nullptr;
        if (sd_bus_message_read(m, "os", &session, &id) < 0) return 0;
        if (self->handle_ == session && std::string_view(id) == STOP_SHORTCUT) self->activated_ = true;
        return 0;
    }

    void answered() {
        const std::unique_ptr<PortalRequest> request = std::move(pending_);
        if (!request->failure().empty()) return unbound(request->failure());
        if (request->code() == 1) return unbound("the user declined the shortcut");
        if (request->code() != 0) return unbound("the desktop ended the request");
        if (!binding_) {
            session_open_ = true;
            if (!listed_.listed && may_bind_) return bind();
            if (!listed_.listed) return unbound("the shortcut is not bound yet");
        }
        if (listed_.trigger.empty()) return unbound("the desktop gave the shortcut no key");
        state_ = State::Bound;
    }

    void bind() {
        binding_ = true;
        listed_ = {};
        auto sent = requests_.send(
            GLOBAL_SHORTCUTS, "BindShortcuts",
            [this](sd_bus_message* m, const std::string& token) {
                int rc = sd_bus_message_append(m, "o", handle_.c_str());
                if (rc >= 0) rc = append_shortcuts(m);
                if (rc >= 0) rc = sd_bus_message_append(m, "s", "");
                if (rc >= 0) rc = sd_bus_message_open_container(m, 'a', "{sv}");
                if (rc >= 0) rc = append_entry(m, "handle_token", "s", token.c_str());
                if (rc >= 0) rc = sd_bus_message_close_container(m);
                return rc;
            },
            listing_reader());
        if (!sent) return unbound(sent.error());
        pending_ = std::move(*sent);
    }

    void unbound(std::string why) {
        pending_.reset();
        state_ = State::Unbound;
        why_ = std::move(why);
    }

    Bus bus_;
    PortalRequests requests_;
    std::string handle_;
    bool may_bind_;
    bool binding_ = false;
    bool session_open_ = false;
    std::unique_ptr<PortalRequest> pending_;
    Listed listed_;
    BusSlot activated_slot_;
    bool activated_ = false;
    State state_ = State::Asking;
    std::string why_;
};

enum class Setup { Pending, Bound, Unbound };

// Escape through XWayland for X11 programs, and the portal's shortcut for a
// run's length once the desktop has agreed to it at start.
class WaylandStopKey final : public StopKey {
public:
    explicit WaylandStopKey(std::unique_ptr<StopKey> x11) : x11_(std::move(x11)) {
        // Any question the desktop puts about the shortcut comes now, while
        // nothing is typed; the session ends once it is answered, so the key
        // stays free until a run begins.
        setup_thread_ = std::jthread([this](const std::stop_token& stop) {
            auto session = ShortcutSession::open(/*may_bind=*/true);
            if (!session) {
                log().info("No stop shortcut through the desktop: {}", session.error());
                setup_.store(Setup::Unbound);
                return;
            }
            (*session)->settle([&stop] { return stop.stop_requested(); });
            if ((*session)->state() == ShortcutSession::State::Bound) {
                log().info("The desktop binds the stop shortcut to {}", (*session)->trigger());
                setup_.store(Setup::Bound);
            } else {
                log().info("No stop shortcut through the desktop: {}", (*session)->why_unbound());
                setup_.store(Setup::Unbound);
            }
        });
    }

    bool take() override {
        if (!taken_) {
            x11_taken_ = x11_->take();
            taken_ = true;
        }
        hold_shortcut();
        // STOP and `penwright --stop` remain, whatever the desktop allows; the hint says which.
        return true;
    }

    void release() override {
        x11_->release();
        x11_taken_ = false;
        run_session_.reset();
        shortcut_asked_ = false;
        taken_ = false;
    }

    bool pressed() override {
        hold_shortcut();
        bool seen = x11_->pressed();
        if (run_session_) {
            run_session_->pump();
            seen = run_session_->take_activated() || seen;
        }
        return seen;
    }

    std::string hint() const override {
        if (run_session_ && run_session_->state() == ShortcutSession::State::Bound)
            return "Press " + run_session_->trigger() + " to stop.";
        // The desktop answers within a frame or two; saying less meanwhile beats a wrong sentence.
        if (run_session_ && run_session_->state() == ShortcutSession::State::Asking) return "";
        if (taken_ && setup_.load() == Setup::Pending) return "";
        if (x11_taken_) return "Esc stops it while an X11 program has the focus.";
        return "Esc cannot reach Penwright here: use STOP or penwright --stop.";
    }

private:
    // The run's own session for the shortcut, once the desktop has agreed to it at
    // start: a run begun in the first moments, before the desktop answered, gets
    // it as soon as it has.
    void hold_shortcut() {
        if (!taken_ || shortcut_asked_ || setup_.load() != Setup::Bound) return;
        shortcut_asked_ = true;
        auto session = ShortcutSession::open(/*may_bind=*/true);
        if (session)
            run_session_ = std::move(*session);
        else
            log().warn("The stop shortcut could not be bound for this run: {}", session.error());
    }

    std::unique_ptr<StopKey> x11_;
    bool taken_ = false;
    bool shortcut_asked_ = false;
    bool x11_taken_ = false;
    std::unique_ptr<ShortcutSession> run_session_;
    std::atomic<Setup> setup_ = Setup::Pending;
    std::jthread setup_thread_;  // last: joined before the rest goes
};

}  // namespace

std::unique_ptr<StopKey> open_wayland_stop_key(std::unique_ptr<StopKey> x11) {
    return std::make_unique<WaylandStopKey>(std::move(x11));
}

}  // namespace penwright
