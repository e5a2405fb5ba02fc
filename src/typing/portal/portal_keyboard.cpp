#include "typing/portal/portal_keyboard.hpp"

#include <chrono>

#include "common/utf8.hpp"
#include "typing/keysyms.hpp"
#include "typing/portal/portal_layout.hpp"
#include "typing/precise_sleep.hpp"

namespace penwright {
namespace {

constexpr std::chrono::milliseconds SETTLE_TIME{50};

class PortalKeyboard final : public Keyboard {
public:
    PortalKeyboard(std::shared_ptr<GrantedSession> session, std::u32string skipped)
        : session_(std::move(session)), skipped_(std::move(skipped)) {}

    void press_key(Key key) override {
        settle();
        session_->notify_keysym(key_keysym(key), true);
    }
    void release_key(Key key) override { session_->notify_keysym(key_keysym(key), false); }
    // The desktop looks every keysym up in the user's layout: its characters are
    // that layout's keys either way, and what it lacks was named before the run.
    bool use_method(TypingMethod) override { return true; }

    void type_text(std::string_view text) override {
        settle();
        for (const char32_t c : decode_utf8(text)) {
            if (skipped_.find(c) != std::u32string::npos) continue;
            const std::uint32_t keysym = keysym_for_character(c);
            if (!session_->notify_keysym(keysym, true)) continue;
            precise_sleep_until(std::chrono::steady_clock::now() + KEY_HOLD);
            session_->notify_keysym(keysym, false);
        }
    }

private:
    // GNOME drops the first key of a new session's keyboard: a Shift that
    // nobody sees goes first.
    void settle() {
        if (settled_) return;
        settled_ = true;
        session_->notify_keysym(SHIFT_L_KEYSYM, true);
        session_->notify_keysym(SHIFT_L_KEYSYM, false);
        precise_sleep_until(std::chrono::steady_clock::now() + SETTLE_TIME);
    }

    std::shared_ptr<GrantedSession> session_;
    std::u32string skipped_;
    bool settled_ = false;
};

constexpr WindowIdentity OWN_WINDOW{0, 0};
constexpr WindowIdentity OTHER_WINDOW{1, 0};

class PortalFocusProbe final : public FocusProbe {
public:
    explicit PortalFocusProbe(std::shared_ptr<const std::atomic<bool>> own_focused)
        : own_focused_(std::move(own_focused)) {}

    DesktopState read() override {
        return {own_focused_->load(std::memory_order_relaxed) ? OWN_WINDOW : OTHER_WINDOW, false};
    }
    bool exists(const WindowIdentity&) override { return true; }
    bool is_own(const WindowIdentity& window) override { return window == OWN_WINDOW; }
    bool accepts_keys(const WindowIdentity&) override { return true; }
    // The portal names no window: OTHER_WINDOW stands for whichever has the focus.
    std::string title(const WindowIdentity&) override { return {}; }

private:
    std::shared_ptr<const std::atomic<bool>> own_focused_;
};

}  // namespace

std::unique_ptr<Keyboard> make_portal_keyboard(std::shared_ptr<GrantedSession> session, std::u32string skipped) {
    return std::make_unique<PortalKeyboard>(std::move(session), std::move(skipped));
}

std::unique_ptr<FocusProbe> make_portal_focus_probe(std::shared_ptr<const std::atomic<bool>> own_focused) {
    return std::make_unique<PortalFocusProbe>(std::move(own_focused));
}

}  // namespace penwright
