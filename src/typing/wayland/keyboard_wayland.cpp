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
#include "typing/keysyms.hpp"
#include "typing/precise_sleep.hpp"
#include "typing/wayland/wayland_display.hpp"
#include "typing/wayland/wayland_keymap.hpp"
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
class VirtualKeyboard final : public Keyboard {
public:
    static std::expected<std::unique_ptr<Keyboard>, std::string> open() {
        auto display = connect_wayland_display();
        if (!display) return std::unexpected(std::move(display.error()));
        auto globals = WaylandGlobals::read(display->get());
        if (!globals) return std::unexpected(std::move(globals.error()));
        SeatPtr seat{static_cast<wl_seat*>((*globals)->bind(wl_seat_interface, 1))};
        ManagerPtr manager{static_cast<zwp_virtual_keyboard_manager_v1*>(
            (*globals)->bind(zwp_virtual_keyboard_manager_v1_interface, 1))};
        if (!seat || !manager) return std::unexpected(std::string("the Wayland desktop offers no virtual keyboard"));
        VirtualKeyboardPtr keyboard{zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager.get(), seat.get())};
        std::unique_ptr<VirtualKeyboard> k(new VirtualKeyboard(
            std::move(*display), std::move(*globals), std::move(seat), std::move(manager), std::move(keyboard)));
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

    void press_key(Key key) override { send_key(key_keysym(key), true); }
    void release_key(Key key) override { send_key(key_keysym(key), false); }

    void prepare_text(std::string_view text) override {
        bool added = false;
        for (const char32_t c : decode_utf8(text)) added |= add(character_keysym(c), text);
        if (added) send_keymap();
    }

    void type_text(std::string_view text) override {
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
                    ManagerPtr manager, VirtualKeyboardPtr keyboard)
        : display_(std::move(display)),
          globals_(std::move(globals)),
          seat_(std::move(seat)),
          manager_(std::move(manager)),
          keyboard_(std::move(keyboard)),
          start_(Clock::now()) {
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

    void send_keymap() {
        const std::string text = wayland_keymap_text(keysyms_);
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
};

}  // namespace

std::expected<std::unique_ptr<Keyboard>, std::string> open_virtual_keyboard() { return VirtualKeyboard::open(); }

}  // namespace penwright
