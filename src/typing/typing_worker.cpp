#include "typing/typing_worker.hpp"

#include <utility>
#include <vector>

#include "common/log.hpp"
#include "common/utf8.hpp"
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

std::unique_ptr<Keyboard> open_or_stand_in(const TypingEnvironment& env) {
    auto keyboard = env.open_keyboard();
    if (keyboard) return std::move(*keyboard);
    log().error("Failed to open the keyboard: {}", keyboard.error());
    return std::make_unique<NoKeyboard>();
}

// Types one character; true when it went through type_text and so was held.
bool type_character(Keyboard& keyboard, char32_t c) {
    const auto tap = [&](Key key) {
        keyboard.press_key(key);
        keyboard.release_key(key);
    };
    switch (c) {
        case U'\t': tap(Key::Tab); return false;
        case U'\n': tap(Key::Return); return false;
        case U' ': tap(Key::Space); return false;
        default: keyboard.type_text(encode_utf8(c)); return true;
    }
}

}  // namespace

TypingEnvironment system_typing_environment() {
    auto jitter = std::make_shared<JitterSource>();
    return {
        .open_keyboard = [] { return open_keyboard(); },
        .now = [] { return std::chrono::steady_clock::now(); },
        .sleep_until = [](SteadyTime deadline) { precise_sleep_until(deadline); },
        .draw_jitter = [jitter] { return (*jitter)(); },
    };
}

void run_typing(std::string text, const Sender<float>& progress_tx, const StopFlag& stop_flag,
                const Sender<std::string>& text_tx, std::uint32_t typing_speed_wpm,
                const TypingEnvironment& env) {
    log().info("Starting typing simulation.");
    if (stop_flag->load(std::memory_order_relaxed)) {
        log().warn("Typing operation cancelled before starting.");
        return;
    }
    if (!text_tx.send(text)) {
        log().error("Failed to send text to main thread. Channel closed.");
        return;
    }
    const std::vector<char32_t> chars = decode_utf8(text);
    const std::size_t n = chars.size();
    const double base = base_delay_ms(typing_speed_wpm);
    const std::unique_ptr<Keyboard> keyboard = n > 0 ? open_or_stand_in(env) : nullptr;

    SteadyTime start = env.now();
    for (std::size_t i = 0; i < n; ++i) {
        if (stop_flag->load(std::memory_order_relaxed)) {
            log().info("Typing operation stopped by user.");
            return;
        }
        if (i % PROGRESS_EVERY == 0 || i == n - 1) {
            const float progress = static_cast<float>(i + 1) / static_cast<float>(n);
            if (!progress_tx.send(progress)) {
                log().error("Failed to send progress update. Channel closed.");
                return;
            }
        }
        const bool held = type_character(*keyboard, chars[i]);
        // At most 14.4 s (1 word per minute, the largest jitter), so the sum cannot overflow.
        const auto delay = std::chrono::milliseconds(character_delay_ms(base, env.draw_jitter()));
        const SteadyTime next = start + (held ? KEY_HOLD : std::chrono::milliseconds(0)) + delay;
        env.sleep_until(next);
        const SteadyTime now = env.now();
        start = now - next > MAX_CATCH_UP ? now : next;
    }
    log().info("Typing simulation finished.");
}

void simulate_typing(std::string text, Sender<float> progress_tx, StopFlag stop_flag,
                     Sender<std::string> text_tx, std::uint32_t typing_speed_wpm) {
    run_typing(std::move(text), progress_tx, stop_flag, text_tx, typing_speed_wpm,
               system_typing_environment());
}

}  // namespace penwright
