#include "typing/focus_probe.hpp"

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "common/utf8.hpp"
#include "common/xcb_connection.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace penwright {
namespace {

// XCB rather than Xlib: a window that vanishes between two questions comes back
// as an error value of that one request, not through Xlib's process-wide error
// handler, which the GUI thread's toolkit also sets. And the questions of one
// check travel together, so a check costs one round trip.
using Connection = XcbConnection;
template <typename T>
using Reply = XcbReply<T>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr)};
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Enough of a name property for any title a run reports (200 characters of up
// to four bytes each).
constexpr std::uint32_t TITLE_LONGS = 256;
// Enough of WM_CLASS for any program's instance and class names.
constexpr std::uint32_t CLASS_LONGS = 64;

std::string_view property_bytes(const xcb_get_property_reply_t* reply) {
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (const char b : bytes) append_utf8(out, static_cast<unsigned char>(b));
    return out;
}

bool is_lock_keysym(xcb_keysym_t sym) {
    return sym == XK_Num_Lock || sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Scroll_Lock;
}

class X11FocusProbe final : public FocusProbe {
public:
    static std::expected<std::unique_ptr<FocusProbe>, std::string> open(std::uint64_t own_window) {
        int screen_number = 0;
        Connection c{xcb_connect(nullptr, &screen_number)};
        if (xcb_connection_has_error(c.get()) != 0) {
            const char* name = std::getenv("DISPLAY");
            return std::unexpected(std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\"");
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
        for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) return std::unexpected(std::string("the X display has no such screen"));
        const xcb_window_t root = screens.data->root;
        return std::unique_ptr<FocusProbe>(
            new X11FocusProbe(std::move(c), root, static_cast<xcb_window_t>(own_window)));
    }

    DesktopState read() override {
        xcb_connection_t* c = conn_.get();
        // Both questions go out before either answer is awaited.
        const bool by_property = active_window_ != XCB_ATOM_NONE;
        const auto active = by_property ? xcb_get_property(c, 0, root_, active_window_, XCB_ATOM_WINDOW, 0, 1)
                                        : xcb_get_property_cookie_t{};
        const auto focus = by_property ? xcb_get_input_focus_cookie_t{} : xcb_get_input_focus(c);
        const auto keymap = xcb_query_keymap(c);

        DesktopState state;
        if (by_property) {
            const Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(c, active, nullptr)};
            if (reply && xcb_get_property_value_length(reply.get()) >= 4) {
                xcb_window_t w = 0;
                std::memcpy(&w, xcb_get_property_value(reply.get()), sizeof w);
                if (w != XCB_NONE) state.focused = WindowIdentity{w, 0};
            }
        } else {
            const Reply<xcb_get_input_focus_reply_t> reply{xcb_get_input_focus_reply(c, focus, nullptr)};
            if (reply) state.focused = top_level_of_focus(reply->focus);
        }
        const Reply<xcb_query_keymap_reply_t> keys{xcb_query_keymap_reply(c, keymap, nullptr)};
        if (keys) {
            for (const xcb_keycode_t k : modifier_keycodes_)
                if ((keys->keys[k / 8] >> (k % 8)) & 1) state.modifier_held = true;
        }
        return state;
    }

    bool exists(const WindowIdentity& window) override {
        xcb_connection_t* c = conn_.get();
        const auto w = static_cast<xcb_window_t>(window.window);
        const Reply<xcb_get_window_attributes_reply_t> reply{
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)};
        return reply != nullptr;
    }

    bool is_own(const WindowIdentity& window) override {
        if (own_ == XCB_NONE) return false;
        if (window.window == own_) return true;
        // A window manager frames the program's window in one of its own.
        const auto top = top_level(own_);
        return top && *top == window.window;
    }

    bool accepts_keys(const WindowIdentity&) override { return true; }

    // The focused identity is the client window when a window manager names it,
    // else a child of the root, which under a manager that frames its windows
    // is the frame: the title is then on the client inside it, the window that
    // carries WM_STATE.
    std::string title(const WindowIdentity& window) override {
        const auto w = static_cast<xcb_window_t>(window.window);
        if (auto name = name_of(w)) return std::move(*name);
        if (const auto client = client_below(w, 2)) return name_of(*client).value_or(std::string{});
        return {};
    }

    // WM_CLASS: the instance and the class, two strings one after the other, on
    // the client window as the title is.
    std::vector<std::string> program_names(const WindowIdentity& window) override {
        const auto w = static_cast<xcb_window_t>(window.window);
        if (auto names = class_of(w); !names.empty()) return names;
        if (const auto client = client_below(w, 2)) return class_of(*client);
        return {};
    }

private:
    std::vector<std::string> class_of(xcb_window_t w) {
        xcb_connection_t* c = conn_.get();
        const Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, CLASS_LONGS), nullptr)};
        if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8) return {};
        std::vector<std::string> names;
        std::string_view bytes = property_bytes(reply.get());
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\0');
            if (end != 0) names.push_back(latin1_to_utf8(bytes.substr(0, end)));
            if (end == std::string_view::npos) break;
            bytes.remove_prefix(end + 1);
        }
        return names;
    }

    // The window's name: _NET_WM_NAME (UTF-8), else WM_NAME, which is Latin-1
    // as STRING and an escape-switched mix of encodings as COMPOUND_TEXT, taken
    // only when it is plain ASCII. Nothing when the window has neither.
    std::optional<std::string> name_of(xcb_window_t w) {
        xcb_connection_t* c = conn_.get();
        // No client has set a _NET_WM_NAME while the server lacks the atom.
        const bool ask_net = atoms_.net_wm_name != XCB_ATOM_NONE && atoms_.utf8_string != XCB_ATOM_NONE;
        const auto net = ask_net ? xcb_get_property(c, 0, w, atoms_.net_wm_name, atoms_.utf8_string, 0, TITLE_LONGS)
                                 : xcb_get_property_cookie_t{};
        const auto icccm = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, TITLE_LONGS);
        const Reply<xcb_get_property_reply_t> net_reply{ask_net ? xcb_get_property_reply(c, net, nullptr) : nullptr};
        const Reply<xcb_get_property_reply_t> icccm_reply{xcb_get_property_reply(c, icccm, nullptr)};
        if (net_reply && net_reply->type == atoms_.utf8_string && net_reply->format == 8)
            return std::string(property_bytes(net_reply.get()));
        if (!icccm_reply || icccm_reply->format != 8 || icccm_reply->type == XCB_ATOM_NONE) return std::nullopt;
        const std::string_view bytes = property_bytes(icccm_reply.get());
        if (icccm_reply->type == XCB_ATOM_STRING) return latin1_to_utf8(bytes);
        if (icccm_reply->type == atoms_.utf8_string) return std::string(bytes);
        if (icccm_reply->type == atoms_.compound_text &&
            std::ranges::all_of(bytes, [](char b) { return b >= 0x20 || b == '\t' || b == '\n'; }))
            return std::string(bytes);
        return std::string{};
    }

    // The first window at most `depth` levels below `w` that carries WM_STATE.
    std::optional<xcb_window_t> client_below(xcb_window_t w, int depth) {
        if (depth == 0 || atoms_.wm_state == XCB_ATOM_NONE) return std::nullopt;
        xcb_connection_t* c = conn_.get();
        const Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)};
        if (!tree) return std::nullopt;
        const std::span<const xcb_window_t> children(
            xcb_query_tree_children(tree.get()), static_cast<std::size_t>(xcb_query_tree_children_length(tree.get())));
        std::vector<xcb_get_property_cookie_t> states;
        for (const xcb_window_t child : children)
            states.push_back(xcb_get_property(c, 0, child, atoms_.wm_state, atoms_.wm_state, 0, 0));
        std::optional<xcb_window_t> found;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const Reply<xcb_get_property_reply_t> state{xcb_get_property_reply(c, states[i], nullptr)};
            if (!found && state && state->type == atoms_.wm_state) found = children[i];
        }
        for (std::size_t i = 0; i < children.size() && !found; ++i) found = client_below(children[i], depth - 1);
        return found;
    }

    X11FocusProbe(Connection c, xcb_window_t root, xcb_window_t own) : conn_(std::move(c)), root_(root), own_(own) {
        // A window manager that follows the desktop conventions names the active
        // (client) window on the root; without one the input focus is the truth.
        const xcb_atom_t check = atom(conn_.get(), "_NET_SUPPORTING_WM_CHECK");
        if (check != XCB_ATOM_NONE) {
            const Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
                conn_.get(), xcb_get_property(conn_.get(), 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr)};
            if (reply && xcb_get_property_value_length(reply.get()) >= 4)
                active_window_ = atom(conn_.get(), "_NET_ACTIVE_WINDOW");
        }
        atoms_ = {
            .net_wm_name = atom(conn_.get(), "_NET_WM_NAME"),
            .utf8_string = atom(conn_.get(), "UTF8_STRING"),
            .compound_text = atom(conn_.get(), "COMPOUND_TEXT"),
            .wm_state = atom(conn_.get(), "WM_STATE"),
        };
        read_modifier_keys();
    }

    // The keycodes bound to Shift, Control and Mod1 to Mod5, less the lock keys
    // (Caps Lock, Num Lock, ...), which the user does not hold.
    void read_modifier_keys() {
        xcb_connection_t* c = conn_.get();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const xcb_keycode_t min = setup->min_keycode, max = setup->max_keycode;
        const Reply<xcb_get_keyboard_mapping_reply_t> map{xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, min, static_cast<std::uint8_t>(max - min + 1)), nullptr)};
        const Reply<xcb_get_modifier_mapping_reply_t> mods{
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr)};
        if (!mods) return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
        const int per_modifier = mods->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            if (modifier == XCB_MAP_INDEX_LOCK) continue;
            for (int i = 0; i < per_modifier; ++i) {
                const xcb_keycode_t k = codes[modifier * per_modifier + i];
                if (k == 0 || is_lock_key(map.get(), min, k)) continue;
                modifier_keycodes_.push_back(k);
            }
        }
    }

    static bool is_lock_key(const xcb_get_keyboard_mapping_reply_t* map, xcb_keycode_t min, xcb_keycode_t k) {
        if (map == nullptr || k < min) return false;
        const int per = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int length = xcb_get_keyboard_mapping_keysyms_length(map);
        for (int j = 0; j < per; ++j) {
            const int at = (k - min) * per + j;
            if (at < length && is_lock_keysym(syms[at])) return true;
        }
        return false;
    }

    std::optional<WindowIdentity> top_level_of_focus(xcb_window_t focus) {
        if (focus == XCB_NONE || focus == root_) return std::nullopt;
        if (focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
            // The focus follows the pointer: the top-level window under it.
            xcb_connection_t* c = conn_.get();
            const Reply<xcb_query_pointer_reply_t> pointer{
                xcb_query_pointer_reply(c, xcb_query_pointer(c, root_), nullptr)};
            if (!pointer || pointer->child == XCB_NONE) return std::nullopt;
            return WindowIdentity{pointer->child, 0};
        }
        // The focus stays on one window for many keystrokes: climb once.
        if (focus != cached_focus_) {
            const auto top = top_level(focus);
            if (!top) return std::nullopt;
            cached_focus_ = focus;
            cached_top_ = *top;
        }
        return WindowIdentity{cached_top_, 0};
    }

    // The child of the root that holds `w`, or nothing when `w` is gone.
    std::optional<xcb_window_t> top_level(xcb_window_t w) {
        xcb_connection_t* c = conn_.get();
        for (int depth = 0; depth < 64; ++depth) {
            const Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)};
            if (!tree) return std::nullopt;
            if (tree->parent == root_ || tree->parent == XCB_NONE) return w;
            w = tree->parent;
        }
        return std::nullopt;
    }

    Connection conn_;
    xcb_window_t root_;
    xcb_window_t own_;
    xcb_atom_t active_window_ = XCB_ATOM_NONE;
    struct {
        xcb_atom_t net_wm_name = XCB_ATOM_NONE;
        xcb_atom_t utf8_string = XCB_ATOM_NONE;
        xcb_atom_t compound_text = XCB_ATOM_NONE;
        xcb_atom_t wm_state = XCB_ATOM_NONE;
    } atoms_;
    std::vector<xcb_keycode_t> modifier_keycodes_;
    xcb_window_t cached_focus_ = XCB_NONE;
    xcb_window_t cached_top_ = XCB_NONE;
};

}  // namespace

std::expected<std::unique_ptr<FocusProbe>, std::string> open_focus_probe(std::uint64_t own_window) {
    return X11FocusProbe::open(own_window);
}

}  // namespace penwright
