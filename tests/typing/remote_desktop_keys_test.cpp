// Typing into a remote desktop through a real RDP viewer: runs under
// tests/with-remote-desktop, which shows the desktop of REMOTE_DISPLAY in an
// xfreerdp window on this display. The viewer passes each X keycode on as the
// scan code of its key, so only keys of the layout reach the other side;
// characters bound to spare keycodes are lost there without a word. A run left
// to choose its method must see the viewer, type keyboard keys, and name what
// the layout cannot make before its first key. What arrives is read by
// x_recorder on the remote desktop.
//
// All cases share one session: the layout is changed on both sides between
// them, as connecting the viewer costs more than the typing.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
// After GoogleTest, whose names the X headers' macros (None, Bool) would clobber.
#include <X11/Xlib.h>

#include "child_program.hpp"
#include "common/channel.hpp"
#include "common/utf8.hpp"
#include "common/x11_display.hpp"
#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"
#include "x_recorder_process.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::RecorderProcess;

// 600 words per minute: a key every 20 ms or so, about as fast as keys held
// down for KEY_HOLD can go.
constexpr std::uint32_t FAST_WPM = 600;

struct LayoutCase {
    const char* layout;  // as setxkbmap names it
    std::string text;
    std::string missing;  // what the layout cannot make, in the order it first appears
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.layout; }

// Each text has a line break, the layout's AltGr and dead-key characters where it
// has them, and characters no layout makes.
const LayoutCase LAYOUTS[] = {
    // No AltGr level and no dead keys: accents and the euro are missing.
    {"us", "Hello, world! Café costs 5 €.\nline 2 (a+b=c) ~` 中文😀", "é€中文😀"},
    // AltGr: € @ { } [ ] | ~; dead keys: é (acute, e), ^ (circumflex, space).
    {"de", "Grüße: 5 € @ home\n{x} [y] |z| ~ Café ^2 中文😀", "中文😀"},
    // Letters with accents on keys of their own; AltGr: € @; dead circumflex: ê.
    {"fr", "été à l'école ç ù € @\nêtre, où ? 中文😀", "中文😀"},
};

std::string without(const std::string& text, const std::string& missing) {
    const std::vector<char32_t> left_out = decode_utf8(missing);
    std::string out;
    for (const char32_t c : decode_utf8(text))
        if (std::find(left_out.begin(), left_out.end(), c) == left_out.end()) append_utf8(out, c);
    return out;
}

const char* kind_name(TypingReport::Kind kind) {
    switch (kind) {
        case TypingReport::Kind::Progress: return "progress";
        case TypingReport::Kind::Wait: return "wait";
        case TypingReport::Kind::Failed: return "failed";
        case TypingReport::Kind::KeyboardUnavailable: return "keyboard unavailable";
        case TypingReport::Kind::Finished: return "finished";
        case TypingReport::Kind::Target: return "target";
        case TypingReport::Kind::Method: return "method";
        case TypingReport::Kind::Missing: return "missing";
    }
    return "";
}

// One run of the typing worker with the system's keyboard and focus probe, on a
// thread of its own, as the run controller starts it.
class RemoteRun {
public:
    explicit RemoteRun(const std::string& text) {
        job_.run_number = 1;
        job_.typing_speed_wpm = FAST_WPM;
        job_.feed = TextFeed::whole(text);
        job_.method = TypingMethodChoice::Automatic;
        auto [tx, rx] = make_channel<TypingReport>();
        reports_.emplace(std::move(rx));
        worker_ = std::thread(run_typing, job_, tx, stop_, system_typing_environment(0, WayIn::SystemKeys));
    }
    RemoteRun(const RemoteRun&) = delete;
    RemoteRun& operator=(const RemoteRun&) = delete;
    ~RemoteRun() {
        stop_->store(true);
        worker_.join();
    }

    void type_the_rest() { job_.type_the_rest->store(true); }

    // The first report of `kind`, waiting for it up to `limit`; nothing once the
    // run has ended without one. Every report read meanwhile is kept.
    std::optional<TypingReport> wait_for(TypingReport::Kind kind, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (std::size_t seen = 0;; ++seen) {
            while (seen == seen_.size()) {
                if (auto r = reports_->try_recv())
                    seen_.push_back(std::move(*r));
                else if (std::chrono::steady_clock::now() > end)
                    return std::nullopt;
                else
                    std::this_thread::sleep_for(5ms);
            }
            const TypingReport::Kind got = seen_[seen].kind;
            if (got == kind) return seen_[seen];
            if (got == TypingReport::Kind::Finished || got == TypingReport::Kind::Failed) return std::nullopt;
        }
    }

    // The reports read so far but progress, for failure messages.
    std::string describe() const {
        std::string out;
        for (const TypingReport& r : seen_)
            if (r.kind != TypingReport::Kind::Progress)
                out += std::string(kind_name(r.kind)) + " \"" + r.message + "\"; ";
        return out.empty() ? "nothing" : out;
    }

private:
    TypingJob job_;
    StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<Receiver<TypingReport>> reports_;
    std::vector<TypingReport> seen_;
    std::thread worker_;
};

class RemoteDesktopKeys : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        const char* remote = std::getenv("REMOTE_DISPLAY");
        const char* viewer = std::getenv("REMOTE_VIEWER_WINDOW");
        ASSERT_TRUE(remote != nullptr && viewer != nullptr) << "not run by tests/with-remote-desktop";
        remote_ = remote;
        viewer_ = std::strtoul(viewer, nullptr, 10);
        local_.reset(XOpenDisplay(nullptr));
        ASSERT_TRUE(local_) << "cannot open the X display";
    }

    // The same layout on both sides, as a user of a remote desktop has it.
    ::testing::AssertionResult set_layout(const std::string& layout) {
        for (const std::string& display : {std::string(DisplayString(local_.get())), remote_}) {
            ChildProgram setxkbmap({"setxkbmap", "-display", display, layout});
            if (!setxkbmap.started() || setxkbmap.wait_exit(10s) != 0)
                return ::testing::AssertionFailure() << "setxkbmap could not set " << layout << " on " << display;
        }
        return ::testing::AssertionSuccess();
    }

    // x_recorder on the remote desktop, where it takes the focus. DISPLAY is set
    // for it alone: the worker's keyboard and probe read this process's own.
    std::unique_ptr<RecorderProcess> start_remote_recorder() {
        auto recorder = RecorderProcess::start("/usr/bin/env", {"DISPLAY=" + remote_, X_RECORDER_PATH});
        EXPECT_TRUE(recorder) << recorder.error();
        return recorder ? std::move(*recorder) : nullptr;
    }

    // Gives the viewer's window the keyboard focus here, as the user clicking into it.
    ::testing::AssertionResult focus_viewer() {
        Display* d = local_.get();
        XSetInputFocus(d, viewer_, RevertToParent, CurrentTime);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(d, &focused, &revert);
        if (focused == viewer_) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the viewer's window " << viewer_ << " did not take the focus";
    }

private:
    std::string remote_;
    Window viewer_ = 0;
    DisplayPtr local_;
};

TEST_P(RemoteDesktopKeys, AutomaticTypesTheLayoutsKeysAndNamesTheRestFirst) {
    const LayoutCase& c = GetParam();
    ASSERT_TRUE(set_layout(c.layout));
    const auto recorder = start_remote_recorder();
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(focus_viewer());

    RemoteRun run(c.text);
    const auto method = run.wait_for(TypingReport::Kind::Method, 10s);
    ASSERT_TRUE(method) << "no method reported; the run reported: " << run.describe();
    EXPECT_NE(method->message.find("keyboard keys"), std::string::npos) << method->message;
    EXPECT_NE(method->message.find("remote desktop (xfreerdp)"), std::string::npos) << method->message;

    const auto missing = run.wait_for(TypingReport::Kind::Missing, 10s);
    ASSERT_TRUE(missing) << "the missing characters were not named; the run reported: " << run.describe();
    EXPECT_EQ(missing->message, c.missing);
    // The run waits for the user's word with its first key still unsent.
    EXPECT_TRUE(recorder->drain(300ms).empty())
        << "keys arrived before the user had the rest typed: \"" << testing::typed_text(recorder->keys()) << "\"";

    run.type_the_rest();
    ASSERT_TRUE(run.wait_for(TypingReport::Kind::Finished, 30s)) << "the run reported: " << run.describe();
    const std::string expected = without(c.text, c.missing);
    recorder->wait_for_released_characters(decode_utf8(expected).size(), 5s);
    EXPECT_EQ(testing::typed_text(recorder->drain(200ms)), expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RemoteDesktopKeys, ::testing::ValuesIn(LAYOUTS),
                         [](const ::testing::TestParamInfo<LayoutCase>& layout) { return layout.param.layout; });

}  // namespace
}  // namespace penwright
