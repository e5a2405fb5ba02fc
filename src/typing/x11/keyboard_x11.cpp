#include "typing/keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "common/x11_display.hpp"
#include "typing/key_layout.hpp"
#include "typing/keysyms.hpp"
#include "typing/precise_sleep.hpp"

namespace penwright {
namespace {

using Clock = std::chrono::steady_clock;

// A client resolves a keycode with the keyboard mapping in force when it reads
// the event, not when the event was sent. A spare keycode is therefore rebound
// to another character only once its last keystroke is this old, so that a
// target that lags behind by less still reads the character that was meant.
// Against a target that stalls for 600 ms, 200 and 500 ms mistype and 1 s does
// not. With 19 spare keycodes (Xvfb's map) even 200 words per minute needs 1.3 s
// to use them all, so the wait never slows a run at the speeds the settings offer.
constexpr std::chrono::milliseconds REBIND_MIN_AGE{1000};

// A connection to the display that keystrokes go to, if it takes XTEST
// keystrokes; what the keyboard needs and all that the typing check asks for.
std::expected<DisplayPtr, std::string> open_xtest_display() {
    const std::string name = XDisplayName(nullptr);
    if (name.empty()) return std::unexpected(std::string("no X display is set (DISPLAY is empty)"));
    DisplayPtr display{XOpenDisplay(nullptr)};
    if (!display) return std::unexpected("cannot open the X display \"" + name + "\"");
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor))
        return std::unexpected("the X display \"" + name + "\" has no XTEST extension");
    return display;
}

struct XFreer {
    void operator()(void* p) const { XFree(p); }
};
struct XkbFreer {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
};

// Keycodes bound by the keyboards alive in this process, with their original
// rows, the keys they hold down, and whether a keyboard cleared the user's Caps
// Lock, so that the window closing in the middle of a run (or of a key, Shift or
// AltGr held) leaves neither characters bound to spare keys, nor a key down, nor
// the lock off. An exit handler takes no argument, so this is
// the one table not owned by an object that uses it: only keyboards write it and
// only the exit handler reads it. It is never destroyed, as a detached typing
// thread may still run while the process exits.
class ExitRestore {
public:
    static ExitRestore& instance() {
        static ExitRestore* const restore = [] {
            auto* r = new ExitRestore;
            std::atexit(&ExitRestore::restore_all);
            return r;
        }();
        return *restore;
    }

    // Rebinds through `change` and notes the keycode's original row, unless the
    // program is already exiting.
    bool change(const void* owner, const std::string& display_name, KeyCode keycode,
                const std::vector<KeySym>& original, const std::function<void()>& change) {
        std::lock_guard lock(mutex_);
        if (exiting_) return false;
        Entry& entry = entries_[owner];
        entry.display_name = display_name;
        entry.originals.try_emplace(keycode, original);
        change();
        return true;
    }

    // Clears the lock through `clear` and notes that it was on, unless the
    // program is already exiting.
    bool clear_lock(const void* owner, const std::string& display_name, const std::function<void()>& clear) {
        std::lock_guard lock(mutex_);
        if (exiting_) return false;
        Entry& entry = entries_[owner];
        entry.display_name = display_name;
        entry.relock = true;
        clear();
        return true;
    }

    // Sends one key event through `send` and notes whether the key is down,
    // unless the program is already exiting.
    void key_event(const void* owner, const std::string& display_name, KeyCode keycode, bool down,
                   const std::function<void()>& send) {
        std::lock_guard lock(mutex_);
        if (exiting_) return;
        Entry& entry = entries_[owner];
        entry.display_name = display_name;
        if (down) {
            entry.held.insert(keycode);
        } else {
            entry.held.erase(keycode);
        }
        send();
    }

    // Runs the owner's own restore and forgets its keycodes.
    void restore(const void* owner, const std::function<void()>& restore) {
        std::lock_guard lock(mutex_);
        if (!exiting_) restore();
        entries_.erase(owner);
    }

private:
    struct Entry {
        std::string display_name;
        std::map<KeyCode, std::vector<KeySym>> originals;
        std::set<KeyCode> held;
        bool relock = false;
    };

    static void restore_all() {
        ExitRestore& r = instance();
        // A keyboard may be inside a change on a thread that is exiting because the
        // X server went away: never wait on it for long. (Polled rather than a
        // timed lock, which ThreadSanitizer cannot follow.)
        std::unique_lock lock(r.mutex_, std::defer_lock);
        for (int i = 0; i < 100 && !lock.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!lock.owns_lock()) return;
        r.exiting_ = true;
        for (const auto& [owner, entry] : r.entries_) {
            // A connection of its own: the keyboard's may be in use on its thread.
            const DisplayPtr display{XOpenDisplay(entry.display_name.c_str())};
            if (!display) continue;
            for (const KeyCode keycode : entry.held) XTestFakeKeyEvent(display.get(), keycode, False, CurrentTime);
            for (const auto& [keycode, row] : entry.originals)
                XChangeKeyboardMapping(display.get(), keycode, static_cast<int>(row.size()),
                                       const_cast<KeySym*>(row.data()), 1);
            if (entry.relock) XkbLockModifiers(display.get(), XkbUseCoreKbd, LockMask, LockMask);
            XSync(display.get(), True);
        }
    }

    std::mutex mutex_;
    bool exiting_ = false;
    std::map<const void*, Entry> entries_;
};

struct Placement {
    KeyCode keycode = 0;
    bool shift = false;
};

// XTest keystrokes. Characters on the keyboard map are typed with their own
// keycode (with Shift where they sit on the second level); any other character is
// bound to one of the keycodes the map leaves unused, which keeps that binding
// for as long as it can, so a lagging target still reads the right character.
// As keyboard keys (for remote desktops, whose viewers turn keycodes into scan
// codes by a table of their own, so a rebound spare keycode reaches nobody) a
// character goes only as a key of the map in force at one of its levels (Shift,
// AltGr), or as a dead key and its base, and one it cannot make is left out.
// Caps Lock (or Shift Lock) is off while the keyboard lives: a client turns any
// lowercase letter of a key into its capital under the lock, a spare key's
// included, whatever the key's binding says. Num Lock only changes the keypad,
// which typing never uses, so it stays as the user set it.
class X11Keyboard final : public Keyboard {
public:
    static std::expected<std::unique_ptr<Keyboard>, std::string> open() {
        auto display = open_xtest_display();
        if (!display) return std::unexpected(std::move(display.error()));
        const std::string name = DisplayString(display->get());
        return std::unique_ptr<Keyboard>(new X11Keyboard(std::move(*display), name));
    }

    ~X11Keyboard() override {
        // The target reads the last keystrokes with the bindings they were sent with.
        Clock::time_point last = Clock::time_point::min();
        for (const Spare& s : spares_)
            if (s.bound != NoSymbol) last = std::max(last, s.last_used);
        if (last != Clock::time_point::min()) precise_sleep_until(last + REBIND_MIN_AGE);
        ExitRestore::instance().restore(this, [this] {
            for (Spare& s : spares_)
                if (s.bound != NoSymbol) set_row(s.keycode, s.original);
            if (lock_cleared_) XkbLockModifiers(dpy(), XkbUseCoreKbd, LockMask, LockMask);
            XSync(dpy(), True);
        });
    }

    void press_key(Key key) override {
        if (key == Key::Shift) {
            if (shift_ != 0) fake(shift_, true);
            return;
        }
        if (const auto p = place(key_keysym(key))) {
            if (p->shift) fake(shift_, true);
            fake(p->keycode, true);
        }
    }

    void release_key(Key key) override {
        if (key == Key::Shift) {
            if (shift_ != 0) fake(shift_, false);
            return;
        }
        if (const auto p = place(key_keysym(key))) {
            fake(p->keycode, false);
            if (p->shift) fake(shift_, false);
            note_use(p->keycode);
        }
    }

    void prepare_text(std::string_view text) override {
        if (method_ == TypingMethod::Keys) return;
        for (const char32_t c : decode_utf8(text)) place(character_keysym(c));
    }

    bool use_method(TypingMethod method) override {
        method_ = method;
        return true;
    }

    std::u32string missing_as_keys(std::string_view text) override { return missing_characters(key_layout(), text); }

    void type_text(std::string_view text) override {
        if (method_ == TypingMethod::Keys) {
            for (const char32_t c : decode_utf8(text))
                for (const KeyStroke& stroke : strokes_for(key_layout(), c)) strike(stroke);
            return;
        }
        for (const char32_t c : decode_utf8(text)) {
            const auto p = place(character_keysym(c));
            if (!p) continue;
            if (p->shift) fake(shift_, true);
            fake(p->keycode, true);
            precise_sleep_until(Clock::now() + KEY_HOLD);
            fake(p->keycode, false);
            if (p->shift) fake(shift_, false);
            note_use(p->keycode);
        }
    }

private:
    struct Spare {
        KeyCode keycode = 0;
        std::vector<KeySym> original;
        KeySym bound = NoSymbol;
        Clock::time_point last_used{};
    };

    X11Keyboard(DisplayPtr display, std::string display_name)
        : display_(std::move(display)), display_name_(std::move(display_name)) {
        int min_keycode = 0, max_keycode = 0;
        XDisplayKeycodes(dpy(), &min_keycode, &max_keycode);
        const int count = max_keycode - min_keycode + 1;
        const std::unique_ptr<KeySym, XFreer> map{
            XGetKeyboardMapping(dpy(), static_cast<KeyCode>(min_keycode), count, &per_keycode_)};
        for (int i = 0; map && i < count; ++i) {
            const KeySym* row = map.get() + static_cast<std::ptrdiff_t>(i) * per_keycode_;
            if (std::all_of(row, row + per_keycode_, [](KeySym s) { return s == NoSymbol; }))
                spares_.push_back({static_cast<KeyCode>(min_keycode + i), {row, row + per_keycode_}, NoSymbol, {}});
        }
        shift_ = XKeysymToKeycode(dpy(), XK_Shift_L);
        if (shift_ == 0) shift_ = XKeysymToKeycode(dpy(), XK_Shift_R);
        read_placements(map.get(), min_keycode, count);
    }

    Display* dpy() const { return display_.get(); }

    // One key with the modifiers of its level, all let go again before it ends.
    void strike(const KeyStroke& stroke) {
        const auto key = static_cast<KeyCode>(stroke.key);
        const bool shift = (stroke.modifiers & MODIFIER_SHIFT) != 0;
        const bool level3 = (stroke.modifiers & MODIFIER_LEVEL3) != 0;
        if (shift) fake(shift_, true);
        if (level3) fake(level3_, true);
        fake(key, true);
        precise_sleep_until(Clock::now() + KEY_HOLD);
        fake(key, false);
        if (level3) fake(level3_, false);
        if (shift) fake(shift_, false);
    }

    const KeyLayout& key_layout() {
        if (!key_layout_) key_layout_ = read_key_layout();
        return *key_layout_;
    }

    // What each key of the typewriter block makes at its first four levels, as
    // the keyboard stands (group and Num Lock as they are, Caps Lock cleared).
    // Spare keycodes are left out: they make only what this program bound to them.
    KeyLayout read_key_layout() {
        KeyLayout layout;
        if (!xkb_) return layout;
        std::vector<std::uint8_t> levels{0, MODIFIER_SHIFT};
        if (level3_ != 0 && level3_mask_ != 0)
            levels.insert(levels.end(), {MODIFIER_LEVEL3, MODIFIER_SHIFT | MODIFIER_LEVEL3});
        int min_keycode = 0, max_keycode = 0;
        XDisplayKeycodes(dpy(), &min_keycode, &max_keycode);
        for (const std::uint8_t level : levels) {
            for (int k = min_keycode; k <= max_keycode; ++k) {
                const auto keycode = static_cast<KeyCode>(k);
                if (std::any_of(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.keycode == keycode; }))
                    continue;
                if (!key_names_.empty() && (keycode >= key_names_.size() || !is_typewriter_key(key_names_[keycode])))
                    continue;
                unsigned mods = locked_mods_;
                if ((level & MODIFIER_SHIFT) != 0) mods |= ShiftMask;
                if ((level & MODIFIER_LEVEL3) != 0) mods |= level3_mask_;
                unsigned consumed = 0;
                KeySym sym = NoSymbol;
                XkbLookupKeySym(dpy(), keycode, core_state(mods), &consumed, &sym);
                if (sym == NoSymbol) continue;
                const KeyStroke stroke{keycode, level};
                if (const char32_t mark = dead_key_mark(static_cast<std::uint32_t>(sym))) {
                    layout.add_dead(mark, stroke);
                } else if (const std::uint32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym)); c >= 0x20) {
                    layout.add(static_cast<char32_t>(c), stroke);
                }
            }
        }
        return layout;
    }

    // XkbBuildCoreState(mods, group), in unsigned arithmetic.
    unsigned core_state(unsigned mods) const { return ((group_ & 0x3u) << 13) | (mods & 0xffu); }

    // The names of the keys (<AE01>, <RALT>), by keycode; empty where the server
    // tells none.
    std::vector<std::string> key_names() {
        const std::unique_ptr<XkbDescRec, XkbFreer> desc{XkbGetMap(dpy(), 0, XkbUseCoreKbd)};
        if (!desc || XkbGetNames(dpy(), XkbKeyNamesMask, desc.get()) != Success || desc->names == nullptr ||
            desc->names->keys == nullptr)
            return {};
        std::vector<std::string> names(static_cast<std::size_t>(desc->max_key_code) + 1);
        for (int k = desc->min_key_code; k <= desc->max_key_code; ++k) {
            const char* name = desc->names->keys[k].name;
            names[static_cast<std::size_t>(k)] = std::string(name, strnlen(name, XkbKeyNameLength));
        }
        return names;
    }

    // The key that chooses the third level (AltGr): the right Alt key where it does,
    // as remote-desktop viewers pass that one on; else any key that does.
    void find_level3_key() {
        std::vector<KeyCode> keys;
        int min_keycode = 0, max_keycode = 0;
        XDisplayKeycodes(dpy(), &min_keycode, &max_keycode);
        for (int k = min_keycode; k <= max_keycode; ++k) {
            unsigned consumed = 0;
            KeySym sym = NoSymbol;
            XkbLookupKeySym(dpy(), static_cast<KeyCode>(k), core_state(0), &consumed, &sym);
            if (sym == XK_ISO_Level3_Shift) keys.push_back(static_cast<KeyCode>(k));
        }
        if (keys.empty()) return;
        level3_ = keys.front();
        level3_mask_ = XkbKeysymToModifiers(dpy(), XK_ISO_Level3_Shift);
        for (const KeyCode k : keys)
            if (k < key_names_.size() && key_names_[k] == "RALT") level3_ = k;
    }

    // What each keycode types as it stands (keyboard group and Num Lock as they
    // are now, Caps Lock cleared), without and with Shift; the unshifted one wins.
    void read_placements(const KeySym* map, int min_keycode, int count) {
        int major = XkbMajorVersion, minor = XkbMinorVersion;
        const bool xkb = XkbUseExtension(dpy(), &major, &minor);
        xkb_ = xkb;
        XkbStateRec state{};
        if (xkb) {
            XkbGetState(dpy(), XkbUseCoreKbd, &state);
            if ((state.locked_mods & LockMask) != 0) {
                lock_cleared_ = ExitRestore::instance().clear_lock(this, display_name_, [this] {
                    XkbLockModifiers(dpy(), XkbUseCoreKbd, LockMask, 0);
                    XSync(dpy(), True);
                });
                if (lock_cleared_) state.locked_mods = static_cast<unsigned char>(state.locked_mods & ~LockMask);
            }
            group_ = static_cast<unsigned>(state.group);
            locked_mods_ = state.locked_mods;
            key_names_ = key_names();
            find_level3_key();
        }
        for (const bool shift : {false, true}) {
            if (shift && shift_ == 0) break;
            for (int i = 0; i < count; ++i) {
                const auto keycode = static_cast<KeyCode>(min_keycode + i);
                KeySym sym = NoSymbol;
                if (xkb) {
                    const unsigned mods = state.locked_mods | (shift ? ShiftMask : 0u);
                    unsigned consumed = 0;
                    XkbLookupKeySym(dpy(), keycode, core_state(mods), &consumed, &sym);
                } else if (map != nullptr) {
                    sym = map[static_cast<std::ptrdiff_t>(i) * per_keycode_ + (shift ? 1 : 0)];
                }
                if (sym != NoSymbol) on_map_.try_emplace(sym, Placement{keycode, shift});
            }
        }
    }

    // Where `sym` can be typed: the map, a spare that has it already, or a spare
    // bound to it now (waiting, if need be, until one is old enough).
    std::optional<Placement> place(KeySym sym) {
        if (const auto it = on_map_.find(sym); it != on_map_.end()) return it->second;
        for (const Spare& s : spares_)
            if (s.bound == sym) return Placement{s.keycode, false};
        if (spares_.empty()) {
            if (!warned_no_spare_) log().warn("No unused keycode to type characters that are not on the keyboard.");
            warned_no_spare_ = true;
            return std::nullopt;
        }
        Spare& spare = *std::min_element(spares_.begin(), spares_.end(), [](const Spare& a, const Spare& b) {
            const bool a_free = a.bound == NoSymbol, b_free = b.bound == NoSymbol;
            if (a_free != b_free) return a_free;
            return a.last_used < b.last_used;
        });
        if (spare.bound != NoSymbol) precise_sleep_until(spare.last_used + REBIND_MIN_AGE);
        std::vector<KeySym> row(static_cast<std::size_t>(per_keycode_), NoSymbol);
        row[0] = sym;
        if (row.size() > 1) row[1] = sym;  // the same with Shift held
        const bool bound = ExitRestore::instance().change(this, display_name_, spare.keycode, spare.original, [&] {
            set_row(spare.keycode, row);
            XSync(dpy(), True);
        });
        if (!bound) return std::nullopt;
        spare.bound = sym;
        spare.last_used = Clock::now();
        return Placement{spare.keycode, false};
    }

    void set_row(KeyCode keycode, const std::vector<KeySym>& row) {
        XChangeKeyboardMapping(dpy(), keycode, static_cast<int>(row.size()), const_cast<KeySym*>(row.data()), 1);
    }

    // One event, and the round trip that makes sure the server has it before the
    // next step. Queued events (our own MappingNotify among them) are dropped.
    void fake(KeyCode keycode, bool down) {
        ExitRestore::instance().key_event(this, display_name_, keycode, down, [&] {
            XTestFakeKeyEvent(dpy(), keycode, down ? True : False, CurrentTime);
            XSync(dpy(), True);
        });
    }

    void note_use(KeyCode keycode) {
        for (Spare& s : spares_)
            if (s.keycode == keycode) s.last_used = Clock::now();
    }

    DisplayPtr display_;
    std::string display_name_;
    int per_keycode_ = 0;
    std::vector<Spare> spares_;
    KeyCode shift_ = 0;
    bool lock_cleared_ = false;
    std::unordered_map<KeySym, Placement> on_map_;
    bool warned_no_spare_ = false;
    TypingMethod method_ = TypingMethod::Characters;
    bool xkb_ = false;
    unsigned group_ = 0;
    unsigned locked_mods_ = 0;
    std::vector<std::string> key_names_;
    KeyCode level3_ = 0;
    unsigned level3_mask_ = 0;
    std::optional<KeyLayout> key_layout_;
};

}  // namespace

std::expected<std::unique_ptr<Keyboard>, std::string> open_keyboard() { return X11Keyboard::open(); }

std::expected<void, std::string> check_typing_available() {
    auto display = open_xtest_display();
    if (!display) return std::unexpected(std::move(display.error()));
    return {};
}

}  // namespace penwright
