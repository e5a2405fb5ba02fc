#include "typing/keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "common/x11_display.hpp"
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

// Keycodes bound by the keyboards alive in this process, with their original
// rows, and whether a keyboard cleared the user's Caps Lock, so that the window
// closing in the middle of a run leaves neither characters bound to spare keys
// nor the lock off. An exit handler takes no argument, so this is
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
        for (const char32_t c : decode_utf8(text)) place(character_keysym(c));
    }

    void type_text(std::string_view text) override {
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

    // What each keycode types as it stands (keyboard group and Num Lock as they
    // are now, Caps Lock cleared), without and with Shift; the unshifted one wins.
    void read_placements(const KeySym* map, int min_keycode, int count) {
        int major = XkbMajorVersion, minor = XkbMinorVersion;
        const bool xkb = XkbUseExtension(dpy(), &major, &minor);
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
        }
        for (const bool shift : {false, true}) {
            if (shift && shift_ == 0) break;
            for (int i = 0; i < count; ++i) {
                const auto keycode = static_cast<KeyCode>(min_keycode + i);
                KeySym sym = NoSymbol;
                if (xkb) {
                    const unsigned mods = state.locked_mods | (shift ? ShiftMask : 0u);
                    unsigned consumed = 0;
                    // XkbBuildCoreState(mods, group), in unsigned arithmetic.
                    const unsigned core_state = ((static_cast<unsigned>(state.group) & 0x3u) << 13) | (mods & 0xffu);
                    XkbLookupKeySym(dpy(), keycode, core_state, &consumed, &sym);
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
        XTestFakeKeyEvent(dpy(), keycode, down ? True : False, CurrentTime);
        XSync(dpy(), True);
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
};

}  // namespace

std::expected<std::unique_ptr<Keyboard>, std::string> open_keyboard() { return X11Keyboard::open(); }

std::expected<void, std::string> check_typing_available() {
    auto display = open_xtest_display();
    if (!display) return std::unexpected(std::move(display.error()));
    return {};
}

}  // namespace penwright
