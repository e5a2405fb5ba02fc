/*
 * Mirrors the desktop's window list in a map that the queries read without talking to the desktop.
 * Opening connects, binds the manager object and makes two round trips. Events are taken in during
 * a round trip: the manager's listener adds an entry for a new window, and that window's own
 * listener collects its changes until a done event makes them visible. The queries therefore
 * answer as of the last refresh, and closed windows leave the map at its end.
 */
#include "typing/wayland/wlr_toplevels.hpp"

#include <map>
#include <span>
#include <string>

#include "typing/wayland/wayland_display.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace penwright {
namespace {

using HandlePtr = WaylandPtr<zwlr_foreign_toplevel_handle_v1, zwlr_foreign_toplevel_handle_v1_destroy>;
using ManagerPtr = WaylandPtr<zwlr_foreign_toplevel_manager_v1, zwlr_foreign_toplevel_manager_v1_destroy>;

// One window as its events describe it. The listener holds a plain pointer to this object, so it
// lives on the heap and must not move while the handle exists.
struct Toplevel {
    HandlePtr handle;
    bool active = false;          // as of the last `done`
    bool pending_active = false;  // as the state events since then say
    bool closed = false;
    std::string title;  // as of the last `done`
    std::string pending_title;
    std::string app_id;  // as of the last `done`
    std::string pending_app_id;
};

class WlrToplevelList final : public WlrToplevels {
public:
    WlrToplevelList(WaylandDisplayPtr display, std::unique_ptr<WaylandGlobals> globals, ManagerPtr manager)
        : display_(std::move(display)), globals_(std::move(globals)), manager_(std::move(manager)) {
        static constexpr zwlr_foreign_toplevel_manager_v1_listener LISTENER{
            .toplevel =
                [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
                    static_cast<WlrToplevelList*>(data)->add(handle);
                },
            .finished = [](void*, zwlr_foreign_toplevel_manager_v1*) {},
        };
        // Must happen before the first round trip, as libwayland drops events for an object that
        // has no listener. It keeps this pointer, so the list must stay at one address.
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_.get(), &LISTENER, this);
    }

    // The window handles go first, then the manager, then the globals, all while the connection is
    // still open. These requests are merely queued, so the flush at the end sends them out.
    ~WlrToplevelList() override {
        toplevels_.clear();
        if (manager_) zwlr_foreign_toplevel_manager_v1_stop(manager_.get());
        manager_.reset();
        globals_.reset();
        wl_display_flush(display_.get());
    }

    bool refresh() override {
        if (broken_) return false;
        if (wl_display_roundtrip(display_.get()) >= 0) {
            // Closed handles go once the events are dispatched, never from a listener.
            std::erase_if(toplevels_, [](const auto& t) { return t.second->closed; });
            return true;
        }
        // A lost connection is final: later calls return at once, and with the map empty no window
        // is active or exists.
        broken_ = true;
        toplevels_.clear();
        return false;
    }

    std::optional<std::uint64_t> active() const override {
        // The desktop marks one window at a time; while it moves the focus, the
        // last done of both may briefly show two: then none is taken as sure.
        std::optional<std::uint64_t> found;
        for (const auto& [number, t] : toplevels_) {
            if (!t->active || t->closed) continue;
            if (found) return std::nullopt;
            found = number;
        }
        return found;
    }

    bool exists(std::uint64_t window) const override {
        const auto it = toplevels_.find(window);
        return it != toplevels_.end() && !it->second->closed;
    }

    std::string title(std::uint64_t window) const override {
        const Toplevel* t = find(window);
        return t != nullptr ? t->title : std::string{};
    }

    std::string app_id(std::uint64_t window) const override {
        const Toplevel* t = find(window);
        return t != nullptr ? t->app_id : std::string{};
    }

private:
    // Null for an unknown number and for a closed window alike. The pointer holds until the next
    // refresh, which may erase the entry.
    const Toplevel* find(std::uint64_t window) const {
        const auto it = toplevels_.find(window);
        return it != toplevels_.end() && !it->second->closed ? it->second.get() : nullptr;
    }

    void add(zwlr_foreign_toplevel_handle_v1* handle) {
        auto t = std::make_unique<Toplevel>();
        t->handle.reset(handle);
        // Counts up from 1 and is not wound back when a window closes: if window 1 goes and
        // another opens, that one becomes 2.
        const std::uint64_t number = ++last_number_;
        static constexpr zwlr_foreign_toplevel_handle_v1_listener LISTENER{
            .title = [](void* data, zwlr_foreign_toplevel_handle_v1*,
                        const char* title) { static_cast<Toplevel*>(data)->pending_title = title; },
            .app_id = [](void* data, zwlr_foreign_toplevel_handle_v1*,
                         const char* app_id) { static_cast<Toplevel*>(data)->pending_app_id = app_id; },
            .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
            .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
            .state =
                [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state) {
                    // The array's size is in bytes, so 8 bytes make two state values.
                    const std::span<const std::uint32_t> values(static_cast<const std::uint32_t*>(state->data),
                                                                state->size / sizeof(std::uint32_t));
                    auto* toplevel = static_cast<Toplevel*>(data);
                    // A state event carries the full set of states, so the flag starts from false;
                    // an empty array means the window is not active.
                    toplevel->pending_active = false;
                    for (const std::uint32_t v : values)
                        if (v == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) toplevel->pending_active = true;
                },
            .done =
                [](void* data, zwlr_foreign_toplevel_handle_v1*) {
                    auto* toplevel = static_cast<Toplevel*>(data);
                    // The pending values stay after the copy. If just a new title arrives before
                    // the next done, the active flag and app id are copied again unchanged.
                    toplevel->active = toplevel->pending_active;
                    toplevel->title = toplevel->pending_title;
                    toplevel->app_id = toplevel->pending_app_id;
                },
            .closed = [](void* data, zwlr_foreign_toplevel_handle_v1*) { static_cast<Toplevel*>(data)->closed = true; },
            .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
        };
        // The object's address survives the move into the map below, since the move hands over the
        // pointer and not the object.
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &LISTENER, t.get());
        toplevels_.emplace(number, std::move(t));
    }

    // Declared first so that it is destroyed last, after the objects that belong to this
    // connection.
    WaylandDisplayPtr display_;
    std::unique_ptr<WaylandGlobals> globals_;
    ManagerPtr manager_;
    std::map<std::uint64_t, std::unique_ptr<Toplevel>> toplevels_;
    std::uint64_t last_number_ = 0;
    bool broken_ = false;
};

}  // namespace

std::expected<std::unique_ptr<WlrToplevels>, std::string> WlrToplevels::open() {
    auto display = connect_wayland_display();
    if (!display) return std::unexpected(std::move(display.error()));
    auto globals = WaylandGlobals::read(display->get());
    if (!globals) return std::unexpected(std::move(globals.error()));
    ManagerPtr manager{static_cast<zwlr_foreign_toplevel_manager_v1*>(
        (*globals)->bind(zwlr_foreign_toplevel_manager_v1_interface, 3))};
    // On an early return the locals are released in reverse order: manager, globals, then display.
    if (!manager) return std::unexpected(std::string("the Wayland desktop does not say which window is active"));
    auto list = std::make_unique<WlrToplevelList>(std::move(*display), std::move(*globals), std::move(manager));
    // The first round trip lists the windows, the second brings their states.
    if (!list->refresh() || !list->refresh())
        return std::unexpected(std::string("the Wayland desktop broke the connection"));
    return std::unique_ptr<WlrToplevels>(std::move(list));
}

}  // namespace penwright
