// The stop key of a Wayland session against a stand-in portal on a private
// session bus (fake_portal.py, run by dbus-run-session): the shortcut is asked
// for once when the program starts and given back at once, held through its own
// session only while a run is in progress, and its press stops the run. Plasma
// 5's way (shortcuts bound by CreateSession) and desktops without the portal or
// whose user said no are covered too.
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/desktop/stop_key_linux.hpp"
#include "app/run/run_controller.hpp"
#include "app/shell/frame_pacing.hpp"
#include "fake_portal_client.hpp"
#include "stop_key_frames.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::counting_down;
using testing::FakePortal;
using testing::frames_until;

// XWayland's Escape, free or held by another program.
class X11Key final : public StopKey {
public:
    explicit X11Key(bool available) : available_(available) {}
    bool take() override { return available_; }
    void release() override {}
    bool pressed() override { return false; }
    std::string hint() const override { return PRESS_ESC_HINT; }

private:
    bool available_;
};

class StopKeyPortal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fake_ = FakePortal::start(FAKE_PORTAL);
        ASSERT_GT(fake_, 0) << "the stand-in portal did not start";
    }
    static void TearDownTestSuite() { FakePortal::stop(fake_); }

    void SetUp() override { portal.take_calls(); }

    // The program starts; returns once the stand-in has seen `last` of the start's calls.
    std::unique_ptr<StopKey> start_program(bool x11_available, const std::string& last) {
        auto key = open_wayland_stop_key(std::make_unique<X11Key>(x11_available));
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            const auto calls = portal.take_calls();
            for (const auto& c : calls["calls"]) at_start.push_back(c);
            if (!FakePortal::call_named(calls, last).is_null()) {
                open_at_start = calls["open_sessions"];
                return key;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "the program's start never asked the portal for " << last;
        return key;
    }

    nlohmann::json named(const std::string& method) const {
        for (const auto& c : at_start)
            if (c["method"] == method) return c;
        return nullptr;
    }
    std::size_t count(const std::string& method) const {
        std::size_t n = 0;
        for (const auto& c : at_start) n += c["method"] == method;
        return n;
    }

    static inline pid_t fake_ = -1;
    FakePortal portal;
    nlohmann::json at_start = nlohmann::json::array();
    nlohmann::json open_at_start;
};

TEST_F(StopKeyPortal, AskedAtStartHeldDuringARunAndItsPressStopsTheRun) {
    portal.configure_shortcuts("bind", 0, "Esc");
    const auto key = start_program(/*x11_available=*/true, "Session.Close");
    ASSERT_EQ(count("Shortcuts.BindShortcuts"), 1u) << at_start.dump();
    const auto bound = nlohmann::json::array(
        {{"stop", {{"description", "Stop Penwright's typing"}, {"preferred_trigger", "Escape"}}}});
    EXPECT_EQ(named("Shortcuts.BindShortcuts")["shortcuts"], bound);
    EXPECT_TRUE(open_at_start.empty()) << "the key is free until a run begins";

    portal.press("stop");  // no run: nothing listens
    AppState s = counting_down(*key);
    ASSERT_EQ(s.runs.stop_key, StopKeyStatus::Armed);
    ASSERT_TRUE(frames_until(s, *key, [&] { return s.runs.stop_key_hint == "Press Esc to stop."; }))
        << s.runs.stop_key_hint;
    EXPECT_EQ(s.runs.current->phase, RunPhase::Countdown) << "a press before the run stopped nothing";
    auto calls = portal.take_calls();
    EXPECT_EQ(calls["open_sessions"].size(), 1u) << calls.dump();
    EXPECT_EQ(FakePortal::call_named(calls, "Shortcuts.CreateSession")["options"]["session_handle_token"],
              "penwright_stop")
        << "the same name each time, under which the desktop keeps the user's key";

    portal.press("something else");
    std::this_thread::sleep_for(100ms);
    watch_stop_key(s, *key);
    EXPECT_TRUE(run_in_progress(s)) << "another shortcut's press";

    portal.press("stop");
    ASSERT_TRUE(frames_until(s, *key, [&] { return !run_in_progress(s); })) << "the shortcut did not stop the run";
    calls = portal.take_calls_once_closed();
    EXPECT_TRUE(calls["open_sessions"].empty()) << "given back with the run: " << calls.dump();
    EXPECT_EQ(s.runs.stop_key_hint, "");
}

// A run begun in the first moments after start, before the desktop has answered
// the start's question, gets the shortcut as soon as it has; meanwhile the line
// beside STOP says nothing untrue.
TEST_F(StopKeyPortal, ARunBegunBeforeTheDesktopAnsweredGetsTheShortcut) {
    portal.configure_shortcuts("bind", 0, "Esc");
    const auto key = open_wayland_stop_key(std::make_unique<X11Key>(/*available=*/true));
    AppState s = counting_down(*key);  // at once: the start's question is still out
    std::set<std::string> said{s.runs.stop_key_hint};
    ASSERT_TRUE(frames_until(s, *key, [&] {
        said.insert(s.runs.stop_key_hint);
        return s.runs.stop_key_hint == "Press Esc to stop.";
    })) << s.runs.stop_key_hint;
    EXPECT_FALSE(said.contains("Esc stops it while an X11 program has the focus.")) << "nothing untrue meanwhile";
    portal.press("stop");
    ASSERT_TRUE(frames_until(s, *key, [&] { return !run_in_progress(s); })) << "the shortcut did not stop the run";
}

// Plasma 5 binds the shortcuts CreateSession names, and there BindShortcuts
// would open the system settings instead: it is never called. The desktop's
// words for the key are the ones shown.
TEST_F(StopKeyPortal, ABindingMadeByCreateSessionIsNeverBoundAgain) {
    portal.configure_shortcuts("create", 0, "Meta+F12");
    const auto key = start_program(/*x11_available=*/false, "Session.Close");
    EXPECT_EQ(count("Shortcuts.BindShortcuts"), 0u) << at_start.dump();

    AppState s = counting_down(*key);
    ASSERT_EQ(s.runs.stop_key, StopKeyStatus::Armed);
    std::set<std::string> said{s.runs.stop_key_hint};
    ASSERT_TRUE(frames_until(s, *key, [&] {
        said.insert(s.runs.stop_key_hint);
        return s.runs.stop_key_hint == "Press Meta+F12 to stop.";
    })) << s.runs.stop_key_hint;
    EXPECT_FALSE(said.contains("Esc cannot reach Penwright here: use STOP or penwright --stop."))
        << "nothing untrue while the desktop answers";
    portal.press("stop");
    ASSERT_TRUE(frames_until(s, *key, [&] { return !run_in_progress(s); }));
    const auto calls = portal.take_calls_once_closed();
    EXPECT_TRUE(FakePortal::call_named(calls, "Shortcuts.BindShortcuts").is_null()) << calls.dump();
    EXPECT_TRUE(calls["open_sessions"].empty());
}

// Without a shortcut the desktop agreed to at start, a run asks for none (so
// no question comes while it types): Esc is offered for X11 programs, where
// XWayland lets it be taken, and otherwise the screen says what stops a run.
TEST_F(StopKeyPortal, WithoutAnAgreedShortcutRunsAskForNone) {
    const char* const X11_ONLY = "Esc stops it while an X11 program has the focus.";
    const char* const NO_ESC = "Esc cannot reach Penwright here: use STOP or penwright --stop.";
    struct Case {
        const char* name;
        const char* mode;
        std::uint32_t bind_answer;
        const char* trigger;
        const char* last_call_at_start;
        bool x11_available;
        const char* hint;
    };
    const Case cases[] = {
        {"no such portal", "absent", 0, "Esc", "Shortcuts.CreateSession", true, X11_ONLY},
        {"the user said no", "bind", 1, "Esc", "Session.Close", true, X11_ONLY},
        {"bound to no key", "bind", 0, "", "Session.Close", true, X11_ONLY},
        {"no portal, no X server", "absent", 0, "Esc", "Shortcuts.CreateSession", false, NO_ESC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at_start = nlohmann::json::array();
        portal.configure_shortcuts(c.mode, c.bind_answer, c.trigger);
        const auto key = start_program(c.x11_available, c.last_call_at_start);
        std::this_thread::sleep_for(100ms);  // the start's answer taken in

        AppState s = counting_down(*key);
        EXPECT_EQ(s.runs.stop_key, StopKeyStatus::Armed) << "STOP and penwright --stop still stop it";
        EXPECT_EQ(s.runs.stop_key_hint, c.hint);
        for (int frame = 0; frame < 20; ++frame) {
            watch_stop_key(s, *key);
            std::this_thread::sleep_for(STOP_KEY_TICK);
        }
        const auto calls = portal.take_calls();
        EXPECT_TRUE(calls["calls"].empty()) << calls.dump();
        EXPECT_TRUE(calls["open_sessions"].empty());
        stop_run(s);
        watch_stop_key(s, *key);
    }
}

}  // namespace
}  // namespace penwright
