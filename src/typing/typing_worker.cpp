#include "typing/typing_worker.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "typing/method_choice.hpp"
#include "typing/precise_sleep.hpp"
#include "typing/typing_pacing.hpp"

namespace penwright {
namespace {

// Stands in when no keyboard can be opened: the run goes on and its keystrokes
// are lost, as any undelivered keystroke is.
class NoKeyboard final : public Keyboard {
public:
    void press_key(Key) override {}
    void release_key(Key) override {}
    void type_text(std::string_view) override {}
};

std::string cannot_type_message(const std::string& error) {
    return "Cannot type: " + error + ". The whole text is on the clipboard.";
}

// The title as a Target report carries it: well-formed UTF-8 (a window may name
// itself in any bytes) and no longer than TARGET_TITLE_CHARACTERS, cut between
// two characters.
std::string reported_title(std::string_view title) {
    std::vector<char32_t> characters = decode_utf8(title);
    if (characters.size() > TARGET_TITLE_CHARACTERS) characters.resize(TARGET_TITLE_CHARACTERS);
    return encode_utf8(characters);
}

// The named key a character is typed with, if it is one of those.
std::optional<Key> named_key(char32_t c) {
    switch (c) {
        case U'\t': return Key::Tab;
        case U'\n': return Key::Return;
        case U' ': return Key::Space;
        default: return std::nullopt;
    }
}

// Types one character; true when it went through type_text and so was held.
// The Shift around a line break goes down and up within the keystroke, so the
// check for modifiers the user holds, made before each keystroke, never sees it.
bool type_character(Keyboard& keyboard, char32_t c, LineBreaks line_breaks) {
    if (const auto key = named_key(c)) {
        const bool shifted = *key == Key::Return && line_breaks == LineBreaks::ShiftEnter;
        if (shifted) keyboard.press_key(Key::Shift);
        keyboard.press_key(*key);
        keyboard.release_key(*key);
        if (shifted) keyboard.release_key(Key::Shift);
        return false;
    }
    keyboard.type_text(encode_utf8(c));
    return true;
}

// One run's keystrokes into one target window: chooses the target, holds every
// keystroke back until it is safe, and paces them. The characters come one at a
// time, so it does not need the whole text up front.
class TypingSession {
public:
    TypingSession(const TypingJob& job, const Sender<TypingReport>& reports, const StopFlag& stop,
                  const TypingEnvironment& env, std::unique_ptr<Keyboard> keyboard, std::unique_ptr<FocusProbe> probe)
        : job_(job),
          reports_(reports),
          stop_(stop),
          env_(env),
          keyboard_(std::move(keyboard)),
          probe_(std::move(probe)),
          base_ms_(base_delay_ms(job.typing_speed_wpm)) {}

    // Waits until character `c` may go out: the run is not stopped, the target
    // has the focus (the first call chooses the target) and no modifier is
    // held. False when the run has ended instead; the reason is logged and,
    // where the user needs to know it, reported.
    bool ready(char32_t c) {
        // Whatever may take time before the key goes down happens before the
        // checks, so that they still hold when it does.
        if (!target_) {
            // Only once the target is known: a keyboard may depend on which window
            // it is (on a Wayland desktop, XTEST or the virtual keyboard), and so
            // does how the characters go (as keys of the layout, nothing to prepare).
            if (!choose_target()) return false;
        }
        prepare(c);
        bool waited = false;
        for (;;) {
            if (stopped()) return false;
            const DesktopState desktop = probe_->read();
            TypingWait wait = TypingWait::NoWait;
            if (desktop.focused != target_) {
                if (!probe_->exists(*target_)) {
                    log().warn("The window being typed into was closed.");
                    reports_.send(TypingReport::failed(job_.run_number, TARGET_CLOSED_MESSAGE));
                    return false;
                }
                wait = TypingWait::FocusLost;
            } else if (desktop.modifier_held) {
                wait = TypingWait::ModifierHeld;
            }
            if (wait == TypingWait::NoWait) break;
            report_wait(wait);
            waited = true;
            pause();
        }
        report_wait(TypingWait::NoWait);
        if (auto keys = keyboard_->ready_for_keys(); !keys) {
            // The keys would be lost while the run counts them typed.
            log().error("Failed to open the keyboard: {}", keys.error());
            reports_.send(TypingReport::failed(job_.run_number, cannot_type_message(keys.error())));
            return false;
        }
        // Going on after a wait: a fresh schedule from now, no burst of the backlog.
        if (waited || !next_) next_ = env_.now();
        return true;
    }

    // The next keystroke starts a new schedule: typing caught up with its text and
    // goes on when more arrives, without a burst.
    void restart_schedule() { next_.reset(); }

    // Types one character and waits out its interval, getting the character
    // after it ready in the meantime when it is known already.
    void strike(char32_t c, std::optional<char32_t> upcoming) {
        const bool held = type_character(*keyboard_, c, job_.line_breaks);
        if (upcoming) prepare(*upcoming);
        const auto interval = character_interval(character_delay_ms(base_ms_, env_.draw_jitter()), held);
        const SteadyTime due = *next_ + interval;
        env_.sleep_until(due);
        const SteadyTime now = env_.now();
        next_ = now - due > MAX_CATCH_UP ? now : due;
    }

private:
    void prepare(char32_t c) {
        if (!named_key(c)) keyboard_->prepare_text(encode_utf8(c));
    }

    bool stopped() const {
        if (!stop_->load(std::memory_order_relaxed)) return false;
        log().info("Typing operation stopped by user.");
        return true;
    }

    // The window with the focus once it is not the program's own; its title goes
    // out as it is taken.
    bool choose_target() {
        for (;;) {
            if (stopped()) return false;
            const DesktopState desktop = probe_->read();
            if (desktop.focused && !probe_->is_own(*desktop.focused)) {
                if (!probe_->accepts_keys(*desktop.focused)) {
                    log().warn("The window with the focus belongs to a program with more rights; no keys are typed.");
                    reports_.send(TypingReport::failed(job_.run_number, TARGET_ELEVATED_MESSAGE));
                    return false;
                }
                target_ = desktop.focused;
                reports_.send(TypingReport::target_chosen(job_.run_number, reported_title(probe_->title(*target_))));
                return settle_method();
            }
            report_wait(TypingWait::ForTarget);
            pause();
        }
    }

    // How the target gets its characters. As keyboard keys, the whole text is
    // checked against the layout before the first key: what it cannot make is
    // named, and typing waits for the user to have the rest typed.
    bool settle_method() {
        const std::vector<std::string> names = probe_->program_names(*target_);
        MethodDecision decision = decide_typing_method(job_.method, remote_client(names));
        if (decision.method == TypingMethod::Keys && !keyboard_->use_method(TypingMethod::Keys)) {
            log().warn("This keyboard cannot send the keys of a layout; typing characters.");
            decision = {TypingMethod::Characters, KEYS_UNAVAILABLE_WORDS};
        }
        if (!decision.words.empty()) {
            log().info("{}", decision.words);
            reports_.send(TypingReport::method_chosen(job_.run_number, decision.words));
        }
        if (decision.method != TypingMethod::Keys) return true;
        TextFeed::View whole = job_.feed->read(0);
        while (!whole.ended) {
            if (stopped()) return false;
            pause();
            whole = job_.feed->read(0);
        }
        const std::u32string missing = keyboard_->missing_as_keys(encode_utf8(whole.fresh));
        if (missing.empty()) return true;
        reports_.send(
            TypingReport::missing(job_.run_number, encode_utf8(std::vector<char32_t>(missing.begin(), missing.end()))));
        while (!job_.type_the_rest->load(std::memory_order_relaxed)) {
            if (stopped()) return false;
            pause();
        }
        return true;
    }

    void report_wait(TypingWait wait) {
        if (wait == reported_wait_) return;
        reported_wait_ = wait;
        reports_.send(TypingReport::waiting(job_.run_number, wait));
    }

    void pause() { env_.sleep_until(env_.now() + WAIT_POLL); }

    const TypingJob& job_;
    const Sender<TypingReport>& reports_;
    const StopFlag& stop_;
    const TypingEnvironment& env_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<FocusProbe> probe_;
    double base_ms_;
    std::optional<WindowIdentity> target_;
    std::optional<SteadyTime> next_;  // when the next keystroke is due
    TypingWait reported_wait_ = TypingWait::NoWait;
};

}  // namespace

TypingEnvironment paced_typing_environment(TypingDevices devices) {
    auto jitter = std::make_shared<JitterSource>();
    return {
        .open_keyboard = std::move(devices.open_keyboard),
        .open_focus_probe = std::move(devices.open_focus_probe),
        .now = [] { return std::chrono::steady_clock::now(); },
        .sleep_until = [](SteadyTime deadline) { precise_sleep_until(deadline); },
        .draw_jitter = [jitter] { return (*jitter)(); },
    };
}

std::string broke_off_message(std::size_t typed, const std::string& error) {
    return "The answer broke off after " + std::to_string(typed) +
           (typed == 1 ? " character was" : " characters were") + " typed (" + error +
           "). The clipboard holds the text that arrived.";
}

void run_typing(const TypingJob& job, const Sender<TypingReport>& reports, const StopFlag& stop_flag,
                const TypingEnvironment& env) {
    log().info("Starting typing simulation.");
    if (stop_flag->load(std::memory_order_relaxed)) {
        log().warn("Typing operation cancelled before starting.");
        return;
    }
    TextFeed& feed = *job.feed;
    const auto broke_off = [&](std::size_t typed, const std::string& error) {
        log().warn("The answer broke off after {} characters were typed: {}", typed, error);
        reports.send(TypingReport::failed(job.run_number, typed == 0 ? error : broke_off_message(typed, error)));
    };

    std::optional<TypingSession> session;  // opened with the first character
    std::size_t typed = 0;
    TextFeed::View view = feed.read(0);
    std::size_t next = 0;  // in view.fresh
    while (true) {
        if (next == view.fresh.size()) {
            if (view.ended) break;
            // Caught up with the answer: look for more of it now and then, through
            // the environment's sleep so that the wait runs on the run's clock.
            while (true) {
                if (stop_flag->load(std::memory_order_relaxed)) {
                    log().info("Typing operation stopped by user.");
                    return;
                }
                view = feed.read(typed);
                if (!view.fresh.empty() || view.ended) break;
                env.sleep_until(env.now() + FEED_POLL);
            }
            next = 0;
            if (session) session->restart_schedule();
            continue;
        }
        if (!session) {
            auto probe = env.open_focus_probe();
            if (!probe) {
                // Without knowing which window has the focus, nothing is typed.
                log().error("Failed to watch the keyboard focus: {}", probe.error());
                reports.send(TypingReport::failed(job.run_number, cannot_type_message(probe.error())));
                return;
            }
            auto keyboard = env.open_keyboard();
            if (!keyboard) {
                log().error("Failed to open the keyboard: {}", keyboard.error());
                reports.send(TypingReport::keyboard_unavailable(job.run_number));
                keyboard = std::make_unique<NoKeyboard>();
            }
            session.emplace(job, reports, stop_flag, env, std::move(*keyboard), std::move(*probe));
        }
        if (!session->ready(view.fresh[next])) return;
        // A break in the answer stops typing before its next keystroke.
        if (const auto reason = feed.break_reason()) {
            broke_off(typed, *reason);
            return;
        }
        if (typed % PROGRESS_EVERY == 0 || typed + 1 == view.received) {
            if (!reports.send(TypingReport::progressed(job.run_number, typed + 1))) {
                log().error("Failed to send progress update. Channel closed.");
                return;
            }
        }
        session->strike(view.fresh[next],
                        next + 1 < view.fresh.size() ? std::optional<char32_t>(view.fresh[next + 1]) : std::nullopt);
        ++next;
        ++typed;
    }
    if (!view.error.empty()) {
        broke_off(typed, view.error);
        return;
    }
    log().info("Typing simulation finished.");
    reports.send(TypingReport::finished(job.run_number, typed));
}

}  // namespace penwright
