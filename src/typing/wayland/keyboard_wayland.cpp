#include "typing/wayland/keyboard_wayland.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "typing/key_layout.hpp"
#include "typing/keysyms.hpp"
#include "typing/precise_sleep.hpp"
#include "typing/wayland/seat_keymap.hpp"
#include "typing/wayland/wayland_display.hpp"
#include "typing/wayland/wayland_keymap.hpp"
#include "typing/wayland/xkb_key_layout.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace penwright {
namespace {

using Clock = std::chrono::steady_clock;

// The keys every run may need, at fixed codes and never given to a character,
// then printable ASCII, so that most texts never need a second keymap.
constexpr std::uint32_t NAMED_KEYSYMS[] = {TAB_KEYSYM, RETURN_KEYSYM, SPACE_KEYSYM, SHIFT_L_KEYSYM};
constexpr std::size_t PINNED = std::size(NAMED_KEYSYMS);
constexpr std::uint32_t SHIFT_MASK = 1;  // Shift is the first real modifier

using VirtualKeyboardPtr = WaylandPtr<zwp_virtual_keyboard_v1, zwp_virtual_keyboard_v1_destroy>;
using ManagerPtr = WaylandPtr<zwp_virtual_keyboard_manager_v1, zwp_virtual_keyboard_manager_v1_destroy>;
using SeatPtr = WaylandPtr<wl_seat, wl_seat_destroy>;

struct XkbContextUnref {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct XkbKeymapUnref {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

// The user's keyboard layout, for typing with its keys: the keymap as the
// desktop handed it (sent back as this keyboard's own while Keys is in force)
// and what its keys make. Its first layout (group) only: the group in force is
// the one this keyboard states with its modifiers, always the first.
struct UserKeys {
    std::string keymap;
    KeyLayout layout;
    XkbModifiers modifiers;
    std::uint32_t tab = 0, ret = 0, space = 0;  // XKB keycodes, 0: the layout has none

    static std::optional<UserKeys> compile(std::string keymap_text) {
        const std::unique_ptr<xkb_context, XkbContextUnref> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
        if (!context) return std::nullopt;
        const std::unique_ptr<xkb_keymap, XkbKeymapUnref> keymap{xkb_keymap_new_from_string(
            context.get(), keymap_text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)};
        if (!keymap) return std::nullopt;
        UserKeys keys{std::move(keymap_text), xkb_key_layout(keymap.get(), 0), xkb_modifiers(keymap.get(), 0)};
        keys.tab = xkb_key_of(keymap.get(), 0, TAB_KEYSYM);
        keys.ret = xkb_key_of(keymap.get(), 0, RETURN_KEYSYM);
        keys.space = xkb_key_of(keymap.get(), 0, SPACE_KEYSYM);
        return keys;
    }

    std::uint32_t key_of(Key key) const {
        switch (key) {
            case Key::Tab: return tab;
            case Key::Return: return ret;
            case Key::Space: return space;
            case Key::Shift: return modifiers.shift.key;
        }
        return 0;
    }
};

// The keymap of the keyboard last typed on, as the seat's keyboard last told it;
// empty when it told none or it is one of this program's own (another run's
// virtual keyboard, whose keymap stands for no layout of the user's).
std::string users_keymap(const SeatKeymap& seat) {
    return seat.received() > 0 && !is_own_keymap(seat.text()) ? seat.text() : std::string{};
}

// Keystrokes through one virtual keyboard for the whole run. The keymap is the
// program's own: each character gets a keycode of its own, so it arrives as
// itself whatever layout the user has. A new keymap reaches the window in the
// same stream as the keys, before the key that needs it, so unlike on X11 no
// lagging reader can mistake a key for an earlier binding; a keymap is still
// sent only when a character without a keycode comes, and then with all such
// characters of the text at once, because every window rebuilds its key tables
// on each one. A fresh device's first key arrives on sway 1.7 (checked with and
// without another keyboard on the seat, the keymap sent before it), so no
// settling key goes first.
//
// With Keys the keymap is the user's own instead, and each character goes as
// the key of that layout that makes it: a remote-desktop or virtual-machine
// window passes keycodes on as scan codes by a table of its own, so only keys
// where the user's keyboard has them reach the other side as the characters
// meant. The user's keymap is the one the desktop hands its clients when this
// keyboard opens, read before it sends a keymap of its own.
class VirtualKeyboard final : public Keyboard {
public:
    static std::expected<std::unique_ptr<Keyboard>, std::string> open() {
        auto display = connect_wayland_display();
        if (!display) return std::unexpected(std::move(display.error()));
        auto globals = WaylandGlobals::read(display->get());
        if (!globals) return std::unexpected(std::move(globals.error()));
        SeatPtr seat{static_cast<wl_seat*>((*globals)->bind(wl_seat_interface, WL_KEYBOARD_RELEASE_SINCE_VERSION))};
        ManagerPtr manager{static_cast<zwp_virtual_keyboard_manager_v1*>(
            (*globals)->bind(zwp_virtual_keyboard_manager_v1_interface, 1))};
        if (!seat || !manager) return std::unexpected(std::string("the Wayland desktop offers no virtual keyboard"));
        // The seat's keyboard tells the keymap of the keyboard typed on last; a
        // seat whose last keyboard is gone tells none, and sway 1.7 then makes a
        // new virtual keyboard the seat's keyboard, with the layout the user set
        // for keyboards, until the device sends a keymap of its own.
        std::string user_keymap;
        VirtualKeyboardPtr keyboard;
        {
            const SeatKeymap seat_keymap(seat.get());
            const auto listen = [&] {
                if (wl_display_roundtrip(display->get()) >= 0 && seat_keymap.has_keyboard())
                    wl_display_roundtrip(display->get());
            };
            listen();
            user_keymap = users_keymap(seat_keymap);
            keyboard.reset(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager.get(), seat.get()));
            if (user_keymap.empty()) {
                listen();
                user_keymap = users_keymap(seat_keymap);
            }
            // Released here, before every keymap this keyboard sends comes back
            // to it as a descriptor.
        }
        std::unique_ptr<VirtualKeyboard> k(new VirtualKeyboard(std::move(*display), std::move(*globals),
                                                               std::move(seat), std::move(manager), std::move(keyboard),
                                                               std::move(user_keymap)));
        k->send_keymap();
        if (wl_display_roundtrip(k->display_.get()) < 0)
            return std::unexpected(std::string("the Wayland desktop refused a virtual keyboard"));
        return std::unique_ptr<Keyboard>(std::move(k));
    }

    ~VirtualKeyboard() override {
        keyboard_.reset();
        manager_.reset();
        seat_.reset();
        globals_.reset();
        wl_display_flush(display_.get());
    }

    void press_key(Key key) override {
        if (keys_in_force_) return send_user_key(key, true);
        send_key(key_keysym(key), true);
    }
    void release_key(Key key) override {
        if (keys_in_force_) return send_user_key(key, false);
        send_key(key_keysym(key), false);
    }

    bool use_method(TypingMethod method) override {
        if (method == TypingMethod::Characters) {
            if (keys_in_force_) {
                keys_in_force_ = nullptr;
                send_keymap();
            }
            return true;
        }
        const UserKeys* keys = user_keys();
        if (keys == nullptr) return false;
        if (keys_in_force_ == nullptr) {
            upload_keymap(keys->keymap);
            keys_in_force_ = keys;
            held_ = 0;
            zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), 0, 0, 0, 0);
            sync();
        }
        return true;
    }

    std::u32string missing_as_keys(std::string_view text) override {
        const UserKeys* keys = user_keys();
        return missing_characters(keys != nullptr ? keys->layout : KeyLayout{}, text);
    }

    void prepare_text(std::string_view text) override {
        if (keys_in_force_) return;
        bool added = false;
        for (const char32_t c : decode_utf8(text)) added |= add(character_keysym(c), text);
        if (added) send_keymap();
    }

    void type_text(std::string_view text) override {
        if (keys_in_force_) {
            for (const char32_t c : decode_utf8(text))
                for (const KeyStroke& stroke : strokes_for(keys_in_force_->layout, c)) strike(stroke);
            return;
        }
        prepare_text(text);
        for (const char32_t c : decode_utf8(text)) {
            const std::uint32_t sym = character_keysym(c);
            send_key(sym, true);
            precise_sleep_until(Clock::now() + KEY_HOLD);
            send_key(sym, false);
        }
    }

private:
    VirtualKeyboard(WaylandDisplayPtr display, std::unique_ptr<WaylandGlobals> globals, SeatPtr seat,
                    ManagerPtr manager, VirtualKeyboardPtr keyboard, std::string user_keymap)
        : display_(std::move(display)),
          globals_(std::move(globals)),
          seat_(std::move(seat)),
          manager_(std::move(manager)),
          keyboard_(std::move(keyboard)),
          start_(Clock::now()),
          user_keymap_(std::move(user_keymap)) {
        for (const std::uint32_t sym : NAMED_KEYSYMS) put(keysyms_.size(), sym);
        for (std::uint32_t c = 0x21; c <= 0x7E; ++c) put(keysyms_.size(), c);
    }

    // Gives `sym` a keycode unless it has one: a free one, or else the one whose
    // character was typed longest ago. True when the keymap changed.
    bool add(std::uint32_t sym, std::string_view text) {
        if (slot_of_.contains(sym)) return false;
        if (keysyms_.size() < KEYMAP_SIZE) {
            put(keysyms_.size(), sym);
            return true;
        }
        // Never a character of the text being prepared: it needs its code too.
        std::optional<std::size_t> oldest;
        for (std::size_t i = PINNED; i < keysyms_.size(); ++i) {
            if (text_needs(text, keysyms_[i])) continue;
            if (!oldest || last_used_[i] < last_used_[*oldest]) oldest = i;
        }
        if (!oldest) return false;
        slot_of_.erase(keysyms_[*oldest]);
        put(*oldest, sym);
        return true;
    }

    static bool text_needs(std::string_view text, std::uint32_t sym) {
        for (const char32_t c : decode_utf8(text))
            if (character_keysym(c) == sym) return true;
        return false;
    }

    void put(std::size_t slot, std::uint32_t sym) {
        if (slot == keysyms_.size()) {
            keysyms_.push_back(sym);
            last_used_.push_back({});
        } else {
            keysyms_[slot] = sym;
            last_used_[slot] = {};
        }
        slot_of_[sym] = slot;
    }

    // The user's layout, read once when first asked for; null when the desktop
    // told none or it cannot be read.
    const UserKeys* user_keys() {
        if (!user_keys_tried_) {
            user_keys_tried_ = true;
            if (user_keymap_.empty()) {
                log().warn("The Wayland desktop told no keyboard layout: keys of the user's layout cannot be typed.");
            } else if (!(user_keys_ = UserKeys::compile(std::move(user_keymap_)))) {
                log().warn("The desktop's keyboard layout could not be read: keys of it cannot be typed.");
            }
        }
        return user_keys_ ? &*user_keys_ : nullptr;
    }

    // One stroke of the user's layout: its modifiers' keys go down around it and
    // their state is told before the key, as the desktop follows the state it
    // is told; the keys themselves are for the windows that pass keys on to
    // another system, which knows Shift and AltGr only by their keys.
    void strike(const KeyStroke& stroke) {
        const XkbModifiers& mods = keys_in_force_->modifiers;
        const std::uint32_t mask = mods.mask_of(stroke.modifiers);
        const bool shift = (stroke.modifiers & MODIFIER_SHIFT) != 0 && (held_ & mods.shift.mask) == 0;
        const bool level3 = (stroke.modifiers & MODIFIER_LEVEL3) != 0;
        if (shift) send_code(mods.shift.key, true);
        if (level3) send_code(mods.level3.key, true);
        if (mask != 0) zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), held_ | mask, 0, 0, 0);
        send_code(stroke.key, true);
        sync();
        precise_sleep_until(Clock::now() + KEY_HOLD);
        send_code(stroke.key, false);
        if (level3) send_code(mods.level3.key, false);
        if (shift) send_code(mods.shift.key, false);
        if (mask != 0) zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), held_, 0, 0, 0);
        sync();
    }

    // A named key as the user's layout has it; Shift also as the modifier state.
    void send_user_key(Key key, bool down) {
        send_code(keys_in_force_->key_of(key), down);
        if (key == Key::Shift) {
            held_ = down ? keys_in_force_->modifiers.shift.mask : 0;
            zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), held_, 0, 0, 0);
        }
        sync();
    }

    // An XKB keycode, as evdev numbers it on the wire; 0 (a key the layout
    // lacks) sends nothing.
    void send_code(std::uint32_t keycode, bool down) {
        if (keycode < 8) return;
        zwp_virtual_keyboard_v1_key(keyboard_.get(), time_ms(), keycode - 8,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    }

    void send_keymap() { upload_keymap(wayland_keymap_text(keysyms_)); }

    void upload_keymap(const std::string& text) {
        const int fd = memfd_create("penwright-keymap", MFD_CLOEXEC);
        if (fd < 0) {
            log().error("Cannot make a keymap for the virtual keyboard.");
            return;
        }
        // The desktop reads it as a C string: the terminating zero is part of it.
        const std::size_t size = text.size() + 1;
        bool written = true;
        for (std::size_t done = 0; written && done < size;) {
            const ssize_t n = write(fd, text.c_str() + done, size - done);
            written = n > 0;
            if (written) done += static_cast<std::size_t>(n);
        }
        // The request carries a copy of the descriptor.
        if (written)
            zwp_virtual_keyboard_v1_keymap(keyboard_.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                           static_cast<std::uint32_t>(size));
        close(fd);
        if (!written) log().error("Cannot write the keymap for the virtual keyboard.");
        sync();
    }

    void send_key(std::uint32_t sym, bool down) {
        const auto it = slot_of_.find(sym);
        if (it == slot_of_.end()) return;
        const std::size_t slot = it->second;
        const auto code = static_cast<std::uint32_t>(KEYMAP_FIRST_KEYCODE + slot - 8);  // evdev numbering
        zwp_virtual_keyboard_v1_key(keyboard_.get(), time_ms(), code,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // The desktop follows the modifier state it is told, not the keys.
        if (sym == SHIFT_L_KEYSYM) zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), down ? SHIFT_MASK : 0, 0, 0, 0);
        last_used_[slot] = Clock::now();
        sync();
    }

    // The round trip that makes sure the desktop has the request before the next
    // step, and notices a connection that broke.
    void sync() {
        if (wl_display_roundtrip(display_.get()) >= 0 || broken_) return;
        broken_ = true;
        log().error("The Wayland desktop closed the virtual keyboard's connection; keys are lost.");
    }

    std::uint32_t time_ms() const {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    }

    WaylandDisplayPtr display_;
    std::unique_ptr<WaylandGlobals> globals_;
    SeatPtr seat_;
    ManagerPtr manager_;
    VirtualKeyboardPtr keyboard_;
    Clock::time_point start_;
    std::vector<std::uint32_t> keysyms_;  // by slot: keycode KEYMAP_FIRST_KEYCODE + slot
    std::vector<Clock::time_point> last_used_;
    std::unordered_map<std::uint32_t, std::size_t> slot_of_;
    bool broken_ = false;
    std::string user_keymap_;  // as the desktop told it, until compiled
    bool user_keys_tried_ = false;
    std::optional<UserKeys> user_keys_;
    const UserKeys* keys_in_force_ = nullptr;  // set while Keys is in force
    std::uint32_t held_ = 0;                   // the modifiers press_key holds down (Shift), with Keys
};

}  // namespace

std::expected<std::unique_ptr<Keyboard>, std::string> open_virtual_keyboard() { return VirtualKeyboard::open(); }

}  // namespace penwright
