#include "typing/wayland/wlr_typing.hpp"

#include <map>
#include <set>

#include "common/log.hpp"
#include "typing/wayland/keyboard_wayland.hpp"
#include "typing/wayland/wlr_toplevels.hpp"

namespace penwright {
namespace {

// The window with the focus is the active toplevel. Whether it is an X11 window
// comes from the X server: the desktop's window manager for XWayland names the
// active X11 window on the root (_NET_ACTIVE_WINDOW) and clears it when a
// Wayland window takes the focus. The two answers come over two connections, so
// the X server is asked before and after the desktop; when its answers differ,
// the focus moved meanwhile and no window is taken as focused (the run looks
// again shortly). The desktop updates the X server before it sends the active
// state, so an answer from the X server after the desktop's is never older.
//
// The program's own window is an X11 window (the toolkit runs on XWayland): the
// active toplevel is the program's own when the X server says our window is
// active at the same moment. That is known from the first look (the run starts
// from our window, where Start was clicked) and kept for the toplevel's life.
class WlrFocusProbe final : public FocusProbe {
public:
    WlrFocusProbe(std::unique_ptr<WlrToplevels> toplevels, std::unique_ptr<FocusProbe> x11,
                  std::shared_ptr<KeyRoute> route)
        : toplevels_(std::move(toplevels)), x11_(std::move(x11)), route_(std::move(route)) {}

    DesktopState read() override {
        const DesktopState x_before = x11_ ? x11_->read() : DesktopState{};
        toplevels_->refresh();
        const DesktopState x_after = x11_ ? x11_->read() : DesktopState{};
        const std::optional<std::uint64_t> active = toplevels_->active();
        route_->through = KeyRoute::Through::Nothing;
        if (!active || x_before.focused != x_after.focused) return {};
        DesktopState state{WindowIdentity{*active, 0}, false};
        if (x_after.focused) {
            if (x11_->is_own(*x_after.focused)) own_.insert(*active);
            x11_windows_[*active] = *x_after.focused;
            // The X server knows the keys held while one of its windows has the focus.
            state.modifier_held = x_after.modifier_held;
            route_->through = KeyRoute::Through::Xtest;
        } else {
            route_->through = KeyRoute::Through::VirtualKeyboard;
        }
        return state;
    }

    bool exists(const WindowIdentity& window) override { return toplevels_->exists(window.window); }
    bool is_own(const WindowIdentity& window) override { return own_.contains(window.window); }
    bool accepts_keys(const WindowIdentity&) override { return true; }
    // The desktop tells the titles of its X11 windows too.
    std::string title(const WindowIdentity& window) override { return toplevels_->title(window.window); }
    // An X11 window's names come from the X server (WM_CLASS, instance and
    // class), the others' from the desktop: the app id, the one name a Wayland
    // program gives itself.
    std::vector<std::string> program_names(const WindowIdentity& window) override {
        if (const auto x = x11_windows_.find(window.window); x != x11_windows_.end())
            if (auto names = x11_->program_names(x->second); !names.empty()) return names;
        std::string app_id = toplevels_->app_id(window.window);
        if (app_id.empty()) return {};
        return {std::move(app_id)};
    }

private:
    std::unique_ptr<WlrToplevels> toplevels_;
    std::unique_ptr<FocusProbe> x11_;  // null without an X server
    std::shared_ptr<KeyRoute> route_;
    std::set<std::uint64_t> own_;
    std::map<std::uint64_t, WindowIdentity> x11_windows_;  // toplevels seen as X11 windows, and which
};

class WlrKeyboard final : public Keyboard {
public:
    WlrKeyboard(std::shared_ptr<KeyRoute> route, KeyboardOpener open_xtest, KeyboardOpener open_virtual)
        : route_(std::move(route)), open_xtest_(std::move(open_xtest)), open_virtual_(std::move(open_virtual)) {}

    void press_key(Key key) override {
        if (Keyboard* k = current()) k->press_key(key);
    }
    void release_key(Key key) override {
        if (Keyboard* k = current()) k->release_key(key);
    }
    void type_text(std::string_view text) override {
        if (Keyboard* k = current()) k->type_text(text);
    }
    void prepare_text(std::string_view text) override {
        if (Keyboard* k = current()) k->prepare_text(text);
    }
    std::expected<void, std::string> ready_for_keys() override {
        if (route_->through == KeyRoute::Through::Nothing || current()) return {};
        return std::unexpected(route_->through == KeyRoute::Through::Xtest ? xtest_.error : virtual_.error);
    }
    // The method goes to the keyboard of the window in front, and to the other
    // way's keyboard too, now if it is open or else when it opens, so that keys
    // never go by a method other than the one in force. Where the keyboard in
    // front cannot send keys, Characters stays in force for both.
    bool use_method(TypingMethod method) override {
        const Keyboard* in_front = current();
        method_ = method;
        bool taken = method == TypingMethod::Characters;
        for (Lazy* lazy : {&xtest_, &virtual_}) {
            if (!lazy->keyboard) continue;
            const bool took = lazy->keyboard->use_method(method);
            if (lazy->keyboard.get() == in_front) taken = took;
        }
        if (!taken) {
            method_ = TypingMethod::Characters;
            for (Lazy* lazy : {&xtest_, &virtual_})
                if (lazy->keyboard) lazy->keyboard->use_method(TypingMethod::Characters);
        }
        return taken;
    }
    std::u32string missing_as_keys(std::string_view text) override {
        if (Keyboard* k = current()) return k->missing_as_keys(text);
        return {};
    }

private:
    // One way's keyboard: opened once, when first needed; a failure is kept.
    struct Lazy {
        std::unique_ptr<Keyboard> keyboard;
        std::string error;  // why it did not open; empty: not tried yet or open
    };

    Keyboard* current() {
        switch (route_->through) {
            case KeyRoute::Through::Nothing: return nullptr;
            case KeyRoute::Through::Xtest: return opened(xtest_, open_xtest_);
            case KeyRoute::Through::VirtualKeyboard: return opened(virtual_, open_virtual_);
        }
        return nullptr;
    }

    Keyboard* opened(Lazy& lazy, const KeyboardOpener& open) {
        if (!lazy.keyboard && lazy.error.empty()) {
            auto k = open();
            if (k) {
                lazy.keyboard = std::move(*k);
                if (method_ != TypingMethod::Characters && !lazy.keyboard->use_method(method_))
                    log().warn("The keyboard for this window cannot send keyboard keys; typing characters.");
            } else {
                lazy.error = k.error().empty() ? "the keyboard could not be opened" : k.error();
                log().error("Failed to open the keyboard: {}", lazy.error);
            }
        }
        return lazy.keyboard.get();
    }

    std::shared_ptr<KeyRoute> route_;
    KeyboardOpener open_xtest_;
    KeyboardOpener open_virtual_;
    Lazy xtest_;
    Lazy virtual_;
    TypingMethod method_ = TypingMethod::Characters;
};

}  // namespace

std::expected<std::unique_ptr<FocusProbe>, std::string> open_wlr_focus_probe(std::uint64_t own_window,
                                                                             std::shared_ptr<KeyRoute> route) {
    auto toplevels = WlrToplevels::open();
    if (!toplevels) return std::unexpected(std::move(toplevels.error()));
    std::unique_ptr<FocusProbe> x11;
    if (auto probe = open_focus_probe(own_window)) {
        x11 = std::move(*probe);
    } else {
        log().info("Typing into Wayland windows only: {}", probe.error());
    }
    return std::unique_ptr<FocusProbe>(new WlrFocusProbe(std::move(*toplevels), std::move(x11), std::move(route)));
}

std::unique_ptr<Keyboard> open_wlr_keyboard(std::shared_ptr<KeyRoute> route, KeyboardOpener open_xtest,
                                            KeyboardOpener open_virtual) {
    if (!open_xtest) open_xtest = [] { return open_keyboard(); };
    if (!open_virtual) open_virtual = [] { return open_virtual_keyboard(); };
    return std::make_unique<WlrKeyboard>(std::move(route), std::move(open_xtest), std::move(open_virtual));
}

}  // namespace penwright
