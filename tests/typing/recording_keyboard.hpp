#pragma once

// A keyboard that records what it is asked to type instead of typing it, and a
// typing environment that types with it.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "typing/focus_probe.hpp"
#include "typing/keyboard.hpp"
#include "typing/typing_worker.hpp"

namespace penwright::testing {

inline std::string key_name(Key key) {
    switch (key) {
        case Key::Tab: return "Tab";
        case Key::Return: return "Return";
        case Key::Space: return "Space";
        case Key::Shift: return "Shift";
    }
    return "?";
}

// "press Tab", "release Tab", "text é", in the order the keyboard got them.
class KeyJournal {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

class RecordingKeyboard final : public Keyboard {
public:
    // `before_each`, if given, runs before each operation is recorded, with the
    // entry about to be added.
    explicit RecordingKeyboard(std::shared_ptr<KeyJournal> journal,
                               std::function<void(const std::string&)> before_each = {})
        : journal_(std::move(journal)), before_each_(std::move(before_each)) {}

    void press_key(Key key) override { add("press " + key_name(key)); }
    void release_key(Key key) override { add("release " + key_name(key)); }
    void type_text(std::string_view text) override { add("text " + std::string(text)); }

private:
    void add(std::string entry) {
        if (before_each_) before_each_(entry);
        journal_->add(std::move(entry));
    }

    std::shared_ptr<KeyJournal> journal_;
    std::function<void(const std::string&)> before_each_;
};

inline constexpr const char* STEADY_FOCUS_TITLE = "Notes";

// A desktop where one window, not the program's own, always has the focus and no
// modifier is ever held. That window is titled STEADY_FOCUS_TITLE.
class SteadyFocus final : public FocusProbe {
public:
    DesktopState read() override { return {WindowIdentity{1, 1}, false}; }
    bool exists(const WindowIdentity&) override { return true; }
    bool is_own(const WindowIdentity&) override { return false; }
    bool accepts_keys(const WindowIdentity&) override { return true; }
    std::string title(const WindowIdentity&) override { return STEADY_FOCUS_TITLE; }
};

// The system's clock, sleep and jitter, with keyboards that record into `journal`
// and a SteadyFocus desktop.
inline TypingEnvironment recording_environment(std::shared_ptr<KeyJournal> journal) {
    TypingEnvironment env = paced_typing_environment({});
    env.open_keyboard = [journal]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
        return std::make_unique<RecordingKeyboard>(journal);
    };
    env.open_focus_probe = []() -> std::expected<std::unique_ptr<FocusProbe>, std::string> {
        return std::make_unique<SteadyFocus>();
    };
    return env;
}

}  // namespace penwright::testing
