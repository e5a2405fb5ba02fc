/*
 * Takes Escape from the X server for the length of a run and chooses which stop key a Linux
 * session gets. The constructor looks up the Escape keycode and the Num Lock modifier once; take()
 * grabs with them, pressed() drains the connection's event queue, and release() gives the key
 * back. Where no X display can be reached, an object whose take() fails is returned, so callers
 * hold a usable StopKey either way.
 */
#include "app/desktop/stop_key_linux.hpp"

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/xcb_connection.hpp"

namespace penwright {
namespace {

// A passive grab of Escape on the root window, on a connection of its own: the
// X server then hands every Escape press, whichever window has the focus, to
// this connection alone. The GUI thread polls it every few milliseconds while a
// run is in progress.
class X11StopKey final : public StopKey {
public:
    explicit X11StopKey(XcbConnection c) : conn_(std::move(c)) {
        xcb_connection_t* c_ = conn_.get();
        const xcb_setup_t* setup = xcb_get_setup(c_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        const xcb_keycode_t min = setup->min_keycode, max = setup->max_keycode;
        // The count includes both ends: keycodes 8 to 255 make 248, which still fits the 8-bit
        // parameter.
        const XcbReply<xcb_get_keyboard_mapping_reply_t> map{xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, min, static_cast<std::uint8_t>(max - min + 1)), nullptr)};
        // Without a mapping escape_ stays 0, and take() then refuses.
        if (!map) return;
        const int per = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(map.get());
        std::vector<xcb_keycode_t> num_lock;
        for (int i = 0; i < length; ++i) {
            // The reply is one flat list with `per` keysyms for each keycode. With min 8 and per
            // 7, entry 9 belongs to keycode 8 + 9 / 7 = 9.
            const auto keycode = static_cast<xcb_keycode_t>(min + i / per);
            // The first keycode that carries Escape wins; Num Lock keeps every match, since any of
            // them may be the one bound to a modifier.
            if (syms[i] == XK_Escape && escape_ == 0) escape_ = keycode;
            if (syms[i] == XK_Num_Lock) num_lock.push_back(keycode);
        }
        num_lock_mask_ = modifier_mask_of(num_lock);
    }

    ~X11StopKey() override { release(); }

    bool take() override {
        if (taken_) return true;
        if (escape_ == 0) return false;
        xcb_connection_t* c = conn_.get();
        // With Caps Lock or Num Lock on, Escape arrives with their modifier set.
        const std::array<std::uint16_t, 4> combinations{0, XCB_MOD_MASK_LOCK, num_lock_mask_,
                                                        static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock_mask_)};
        std::vector<xcb_void_cookie_t> cookies;
        for (std::size_t i = 0; i < combinations.size(); ++i) {
            // Without a Num Lock modifier the last two combinations would repeat the first two.
            // With Num Lock on Mod2 (16) the four masks are 0, 2, 16 and 18.
            if (i >= 2 && num_lock_mask_ == 0) break;
            cookies.push_back(
                xcb_grab_key_checked(c, 0, root_, combinations[i], escape_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        // The checks come after all grabs are sent, so the requests do not each wait for a round
        // trip.
        bool all = true;
        for (const xcb_void_cookie_t cookie : cookies) {
            const XcbReply<xcb_generic_error_t> error{xcb_request_check(c, cookie)};
            if (error) all = false;  // BadAccess: another client grabbed it first
        }
        // Set before the result is known, because release() does nothing while taken_ is false and
        // a partly successful grab has to be undone.
        taken_ = true;
        if (!all) {
            release();
            return false;
        }
        // Presses still queued from an earlier grab must not stop the run that is starting.
        drop_events();
        return true;
    }

    void release() override {
        if (!taken_) return;
        // Any-modifier removes all the combinations in one request.
        xcb_ungrab_key(conn_.get(), escape_, root_, XCB_MOD_MASK_ANY);
        // Nothing else may be sent on this connection for a while; unflushed, the request would
        // sit in the buffer and Escape would stay grabbed.
        xcb_flush(conn_.get());
        taken_ = false;
    }

    bool pressed() override {
        bool seen = false;
        // Empties the queue on each call, so several presses between two polls count as one.
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_.get())) {
            const XcbReply<xcb_generic_event_t> owned{event};
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS &&
                reinterpret_cast<xcb_key_press_event_t*>(event)->detail == escape_)
                seen = true;
        }
        return seen && taken_;
    }

    std::string hint() const override { return PRESS_ESC_HINT; }

private:
    // The modifier (Mod1 to Mod5) that one of the keycodes is bound to.
    std::uint16_t modifier_mask_of(const std::vector<xcb_keycode_t>& keycodes) {
        xcb_connection_t* c = conn_.get();
        const XcbReply<xcb_get_modifier_mapping_reply_t> mods{
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr)};
        if (!mods) return 0;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
        const int per = mods->keycodes_per_modifier;
        // The reply holds eight rows of `per` keycodes, one row per modifier in mask-bit order: a
        // match in row 4 gives 1 << 4 = 16, which is Mod2. Unused slots hold 0, hence the test on
        // k.
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < per; ++i)
                for (const xcb_keycode_t k : keycodes)
                    if (k != 0 && codes[modifier * per + i] == k) return static_cast<std::uint16_t>(1u << modifier);
        return 0;
    }

    void drop_events() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_.get())) std::free(event);
    }

    XcbConnection conn_;
    xcb_window_t root_ = XCB_NONE;
    // 0 means no Escape key was found; X keycodes start at 8.
    xcb_keycode_t escape_ = 0;
    std::uint16_t num_lock_mask_ = 0;
    bool taken_ = false;
};

class UnavailableStopKey final : public StopKey {
public:
    bool take() override { return false; }
    void release() override {}
    bool pressed() override { return false; }
    std::string hint() const override { return ""; }
};

}  // namespace

std::unique_ptr<StopKey> open_x11_stop_key() {
    XcbConnection c{xcb_connect(nullptr, nullptr)};
    // xcb_connect returns a connection object even on failure, so the error is asked for instead
    // of testing for null.
    if (xcb_connection_has_error(c.get()) != 0) return std::make_unique<UnavailableStopKey>();
    return std::make_unique<X11StopKey>(std::move(c));
}

std::unique_ptr<StopKey> open_stop_key(WayIn way) {
    if (way == WayIn::SystemKeys) return open_x11_stop_key();
    return open_wayland_stop_key(open_x11_stop_key());
}

}  // namespace penwright
