// The contract of way_in_contract.hpp on Windows (run under Wine): SendInput keys
// and the foreground window, between EDIT controls in windows of the test's own
// (edit_window.hpp). The windows belong to the test's thread, so every wait
// handles their messages.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/utf16.hpp"
#include "common/utf8.hpp"
#include "edit_window.hpp"
#include "way_in_contract.hpp"

namespace penwright::testing {
namespace {

class EditRecordingWindow final : public RecordingWindow {
public:
    explicit EditRecordingWindow(std::string title) : window_(*utf8_to_utf16(title)), title_(std::move(title)) {}

    std::uint64_t id() const override { return reinterpret_cast<std::uintptr_t>(window_.frame()); }
    std::string title() const override { return title_; }

    ::testing::AssertionResult focus() override {
        if (window_.take_focus()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the window " << static_cast<const void*>(window_.frame()) << " did not come to the foreground; "
               << static_cast<const void*>(::GetForegroundWindow()) << " has it";
    }
    std::string wait_for_characters(std::size_t count, std::chrono::milliseconds limit) override {
        window_.pump_until([&] { return decode_utf8(text()).size() >= count; }, limit);
        return text();
    }
    std::string drain(std::chrono::milliseconds quiet) override {
        window_.pump_until([] { return false; }, quiet);
        return text();
    }

private:
    // The control's text, its line breaks (CR LF) as line feeds.
    std::string text() const {
        const std::string raw = utf16_to_utf8(window_.text());
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw.compare(i, 2, "\r\n") != 0) out += raw[i];
        return out;
    }

    EditWindow window_;
    std::string title_;
};

class Win32Desktop final : public DesktopUnderTest {
public:
    WayIn way_in() const override { return WayIn::SystemKeys; }
    bool windows_are_x11() const override { return false; }

    // Brought to the foreground as the user's click on a new window would.
    std::expected<std::unique_ptr<RecordingWindow>, std::string> open_window() override {
        std::unique_ptr<RecordingWindow> window =
            std::make_unique<EditRecordingWindow>("Entwurf – Grüße " + std::to_string(++windows_));
        if (const auto focused = window->focus(); !focused)
            return std::unexpected(std::string("a new window: ") + focused.message());
        return window;
    }

    // Where the system moves the foreground is its own choice; the user clicks into the next.
    ::testing::AssertionResult close(std::unique_ptr<RecordingWindow> window, RecordingWindow& next) override {
        window.reset();
        return next.focus();
    }

    ::testing::AssertionResult press(Modifier m) override { return set(m, true); }
    ::testing::AssertionResult release(Modifier m) override { return set(m, false); }

    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
        return pump_messages_until(done, limit);
    }

private:
    // Through SendInput, as a key of the user's keyboard; down once
    // GetAsyncKeyState, which the focus probe reads, says so.
    static ::testing::AssertionResult set(Modifier m, bool down) {
        const WORD key = m == Modifier::Control ? VK_CONTROL : VK_SHIFT;
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        if (::SendInput(1, &input, sizeof input) != 1)
            return ::testing::AssertionFailure() << "SendInput did not take " << modifier_name(m);
        const auto is_down = [key] { return (::GetAsyncKeyState(key) & 0x8000) != 0; };
        if (pump_messages_until([&] { return is_down() == down; }, std::chrono::seconds(5)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the system still has " << modifier_name(m) << (is_down() ? " down" : " up");
    }

    int windows_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<DesktopUnderTest>, std::string> open_desktop_under_test() {
    return std::make_unique<Win32Desktop>();
}

}  // namespace penwright::testing
