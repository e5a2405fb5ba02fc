// A run through the desktop's remote-desktop portal, driven through the run
// controller as the window drives it: the desktop's answer from a stand-in that
// the test holds, the text from the generation's channel, and keys through the
// real portal keyboard and focus probe into a session that records keysyms.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/run/consent_words.hpp"
#include "app/run/run_controller.hpp"
#include "app/run/run_status.hpp"
#include "common/utf8.hpp"
#include "recording_keyboard.hpp"
#include "run_workers.hpp"
#include "typing/portal/portal_keyboard.hpp"
#include "typing/portal/portal_layout.hpp"
#include "typing/portal/portal_session.hpp"
#include "ui_driver.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;

// Keysyms in, "+61" / "-61" recorded; closed once, by whoever.
class RecordingSession final : public GrantedSession {
public:
    bool notify_keysym(std::uint32_t keysym, bool down) override {
        std::lock_guard lock(mutex_);
        // Once the session is closed a key is refused and not recorded, so events() holds nothing
        // that came after the end.
        if (closed_) return false;
        // Room for the sign, up to eight hex digits and the terminator. Pressing "a" gives "+61"
        // and letting go gives "-61".
        char text[16];
        std::snprintf(text, sizeof(text), "%c%x", down ? '+' : '-', keysym);
        events_.emplace_back(text);
        return true;
    }
    void close() override {
        std::lock_guard lock(mutex_);
        ++closes_;
        closed_ = true;
    }
    std::vector<std::string> events() const {
        // The list is copied under the lock, because the typing worker may be adding to it while
        // the test reads.
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The characters typed: the key-down events of printable keysyms, Return as "\n".
    std::string typed() const {
        std::string text;
        for (const std::string& e : events()) {
            // Each character has a down and an up event; counting only the downs keeps it from
            // appearing twice. "+48", "-48", "+69", "-69" gives "Hi".
            if (e[0] != '+') continue;
            // The hex digits after the sign, turned back into the number that was sent.
            const auto keysym = static_cast<std::uint32_t>(std::stoul(e.substr(1), nullptr, 16));
            if (keysym == 0xff0d)
                text += '\n';
            else if (keysym >= 0x20 && keysym <= 0x7e)
                text += static_cast<char>(keysym);
        }
        return text;
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    // Taken on each access, since the test's thread and the worker's share the session. It is
    // mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    int closes_ = 0;
    bool closed_ = false;
};

// The desktop's question, answered when the test says so.
class StandInDesktop {
public:
    // Runs on the asking worker and blocks it, as a real question to the user would. It ends in
    // one of two ways: the test has stored an answer, or the run was stopped first.
    std::expected<DesktopGrant, GrantFailure> ask(const std::function<bool()>& stopped) {
        std::unique_lock lock(mutex_);
        asked_ = true;
        while (!answer_) {
            if (stopped()) {
                saw_stop_ = true;
                return std::unexpected(GrantFailure{GrantFailure::Kind::Stopped, "stopped"});
            }
            // Waiting gives up the mutex, without which answer() could never store anything. The
            // short timeout makes the loop look again for an answer and for a stop every 5 ms or
            // so.
            changed_.wait_for(lock, 5ms);
        }
        // A copy is returned and the answer stays, so it makes no difference whether the test
        // answers before or after the question is asked.
        return *answer_;
    }
    void answer(std::expected<DesktopGrant, GrantFailure> a) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(a);
    }
    bool saw_stop() {
        std::lock_guard lock(mutex_);
        return saw_stop_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::expected<DesktopGrant, GrantFailure>> answer_;
    bool asked_ = false;
    bool saw_stop_ = false;
};

// A US layout: printable ASCII.
KeysymSet us_layout() {
    KeysymSet set;
    // For printable ASCII the keysym has the same number as the character, so the range can be
    // filled in directly.
    for (std::uint32_t c = 0x20; c <= 0x7e; ++c) set.insert(c);
    return set;
}

// Wires a run to the portal's parts: the question goes to `desktop`, the keys go to `session`, and
// the test itself plays the generation. Workers ask and type on their own threads, but their
// messages take effect only when the test pumps them, as the window would do.
class PortalRunTest : public ::testing::Test, protected testing::RunWorkers {
public:
    void SetUp() override {
        // Without a key Start would refuse to make a run. The address is local, so no real service
        // can be reached.
        s.service.api_key = "test-key";
        s.service.settings.base_url = "http://127.0.0.1:9";
        record(s);
        // The ordinary way of typing must stay unused here. It fails the test if it is called, but
        // still returns an environment so that the worker can finish.
        s.desktop.typing_route.environment = [](std::uint64_t) -> TypingEnvironment {
            ADD_FAILURE() << "a portal run typed through the system keyboard";
            return testing::recording_environment(std::make_shared<testing::KeyJournal>());
        };
        DesktopConsent way;
        way.ask = [desktop = desktop](const std::function<bool()>& stopped) { return desktop->ask(stopped); };
        way.untypeable = [](std::string_view text) { return untypeable_characters(text, us_layout()); };
        way.typing_environment = [this](std::shared_ptr<GrantedSession> granted, std::u32string skipped) {
            // Starts from the recording environment and replaces only the keyboard and the focus
            // probe by the portal's, so those two are the real code under test.
            TypingEnvironment env = testing::recording_environment(std::make_shared<testing::KeyJournal>());
            env.open_keyboard = [granted, skipped]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
                return make_portal_keyboard(granted, skipped);
            };
            env.open_focus_probe =
                [own = s.desktop.own_window_focused]() -> std::expected<std::unique_ptr<FocusProbe>, std::string> {
                // The probe reads the same flag that the tests set, which lets them give
                // Penwright's window the focus or take it away.
                return make_portal_focus_probe(own);
            };
            return held(std::move(env));
        };
        way.focus_note = PORTAL_FOCUS_NOTE;
        way.permission_note = PORTAL_PERMISSION_NOTE;
        s.desktop.typing_route.consent = std::move(way);
        s.profile.typing_speed_wpm = 600;
    }

    void TearDown() override {
        // After the typing workers, the asking worker is waited for by counting the owners of
        // `desktop`. Two may remain, the fixture's member and the copy inside the consent
        // functions; a third belongs to a worker still running. The wait ends after 10 seconds at
        // the latest.
        EXPECT_TRUE(drain(s)) << "a typing worker is still running";
        // The asking worker ends once its run is stopped.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (desktop.use_count() > 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    }

    // Passes on the workers' messages until the condition holds. The pumping is what moves the run
    // forward, so merely sleeping would never change the phase. It returns false after 10 seconds,
    // and callers assert on that.
    bool pump_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            pump_run_messages(s);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Needs a current run, so it can be used only after a start.
    RunPhase phase() const { return s.runs.current->phase; }

    // Start, and the desktop allows it: the run counts down.
    void start_allowed() {
        start_countdown(s);
        ASSERT_EQ(phase(), RunPhase::AskingDesktop);
        // The grant shares `session` with the test, which can still read the recorded keys after
        // the run has let go of it.
        desktop->answer(DesktopGrant{session, ""});
        ASSERT_TRUE(pump_until([&] { return phase() == RunPhase::Countdown; }));
    }
    // The countdown ran out and the answer came whole, as the generation worker sends it.
    void answer_arrives(const std::string& text) {
        s.runs.current->phase = RunPhase::Writing;  // what start_generation does, without asking any service
        // The text goes to the feed and is reported in a result without an end, which means that
        // more may follow. Up to here not one key may be sent, because characters that cannot be
        // typed have to be known before the first.
        s.runs.current->feed->append(text);
        s.runs.result_tx.send(RunResult{s.runs.current->number, text, std::nullopt});
        pump_run_messages(s);
        EXPECT_EQ(phase(), RunPhase::Writing) << "typing began before the whole text was there";
        EXPECT_TRUE(session->events().empty());
        // The feed is closed before the final result is sent, so the whole text is there when the
        // pump handles that result. Depending on the text, the run then types or asks what to do
        // about missing characters.
        s.runs.current->feed->end({});
        s.runs.result_tx.send(RunResult{s.runs.current->number, {}, GenerationEnd{GenerationEnd::How::Complete, {}}});
        pump_run_messages(s);
    }

    AppState s;
    std::shared_ptr<StandInDesktop> desktop = std::make_shared<StandInDesktop>();
    std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
};

TEST_F(PortalRunTest, CountsDownOnlyOnceTheDesktopAllowedAndClosesTheSessionAtTheEnd) {
    start_countdown(s);
    EXPECT_EQ(phase(), RunPhase::AskingDesktop);
    EXPECT_TRUE(run_in_progress(s));
    // The countdown has no view yet, so the screen cannot show a time that is not running.
    EXPECT_FALSE(evaluate_countdown(s).has_value()) << "no countdown while the desktop asks";
    // Gives a countdown that started too early the time to show itself; a check made at once could
    // miss it.
    std::this_thread::sleep_for(50ms);
    pump_run_messages(s);
    EXPECT_EQ(phase(), RunPhase::AskingDesktop);
    EXPECT_NE(window_title(s).find("waiting for the desktop"), std::string::npos);

    // Taken just before the answer, so a start time at or after it proves that the waiting did not
    // use up any of the countdown.
    const auto asked_until = std::chrono::steady_clock::now();
    desktop->answer(DesktopGrant{session, ""});
    ASSERT_TRUE(pump_until([&] { return phase() == RunPhase::Countdown; }));
    const auto view = evaluate_countdown(s);
    ASSERT_TRUE(view.has_value());
    // Half a second of slack for the pumping: with a countdown of 3 seconds more than 2.5 must be
    // left.
    EXPECT_GT(view->remaining, COUNTDOWN_SECONDS - 0.5f) << "the countdown counts from the desktop's yes";
    EXPECT_GE(s.runs.current->started, asked_until);

    answer_arrives("Hi there\nok");
    ASSERT_TRUE(pump_until([&] { return has_ended(phase()); }));
    EXPECT_EQ(phase(), RunPhase::Done);
    // The line break arrives as a Return key and is turned back into "\n" by typed().
    EXPECT_EQ(session->typed(), "Hi there\nok");
    EXPECT_TRUE(session->closed()) << "the desktop's remote-control sign stays";
    // The run gives up its own hold on the session as well, besides closing it.
    EXPECT_FALSE(s.runs.current->granted);
}

TEST_F(PortalRunTest, SaysWhatItCannotTypeBeforeTheFirstKeyAndTypesTheRestOnlyIfAsked) {
    start_allowed();
    answer_arrives("caf\u00e9 \u20ac5 \U0001F600!");
    EXPECT_EQ(phase(), RunPhase::ConfirmingMissing);
    // Just the characters the layout lacks, in the order of the text.
    EXPECT_EQ(s.runs.current->untypeable, U"\u00e9\u20ac\U0001F600");
    EXPECT_EQ(clipboard, "caf\u00e9 \u20ac5 \U0001F600!") << "the whole text is on the clipboard";
    const std::string question = untypeable_message(s.runs.current->untypeable);
    // The question lists them with spaces between, so that each can be told from the next.
    EXPECT_NE(question.find("\u00e9 \u20ac \U0001F600"), std::string::npos) << question;
    EXPECT_NE(question.find("clipboard"), std::string::npos) << question;
    // Time for a worker to send a key too early, if one had been started.
    std::this_thread::sleep_for(50ms);
    pump_run_messages(s);
    EXPECT_TRUE(session->events().empty()) << "a key went before the user chose";

    type_the_rest(s);
    ASSERT_TRUE(pump_until([&] { return has_ended(phase()); }));
    EXPECT_EQ(phase(), RunPhase::Done);
    // Left out without any replacement, while the spaces around them stay: "caf", a space, "5", a
    // space and "!".
    EXPECT_EQ(session->typed(), "caf 5 !");
    EXPECT_TRUE(session->closed());
}

TEST_F(PortalRunTest, CancelTypesNothingAndClosesTheSession) {
    start_allowed();
    answer_arrives("na\u00efve");
    ASSERT_EQ(phase(), RunPhase::ConfirmingMissing);
    // Stopping closes the session within this call. No message is pumped before the check, and no
    // typing worker exists yet that could close it.
    stop_run(s);
    EXPECT_EQ(phase(), RunPhase::Stopped);
    EXPECT_TRUE(session->closed());
    EXPECT_TRUE(session->events().empty());
    // The text is not lost with the run: it stays on the clipboard for pasting.
    EXPECT_EQ(clipboard, "na\u00efve");
}

TEST_F(PortalRunTest, ARefusalOrNoPortalEndsTheRunInWords) {
    struct Case {
        GrantFailure::Kind kind;
        const char* said;
    };
    // Each kind of failure has words of its own, so a user who said no is not told that the
    // desktop is unable to do it.
    for (const Case& c : {Case{GrantFailure::Kind::Refused, "did not allow Penwright to type"},
                          Case{GrantFailure::Kind::Unavailable, "lets no program type"},
                          Case{GrantFailure::Kind::Failed, "could not give Penwright a keyboard"}}) {
        desktop = std::make_shared<StandInDesktop>();
        SetUp();
        start_countdown(s);
        desktop->answer(std::unexpected(GrantFailure{c.kind, "why"}));
        ASSERT_TRUE(pump_until([&] { return has_ended(phase()); }));
        EXPECT_EQ(phase(), RunPhase::Failed);
        ASSERT_TRUE(s.error.text.has_value());
        EXPECT_NE(s.error.text->find(c.said), std::string::npos) << *s.error.text;
        EXPECT_FALSE(evaluate_countdown(s).has_value());
    }
}

TEST_F(PortalRunTest, StopWhileTheDesktopAsksGivesUpTheQuestion) {
    start_countdown(s);
    // Kept for the late grant below, which has to carry the number of the run that asked for it.
    const std::uint64_t number = s.runs.current->number;
    stop_run(s);
    EXPECT_EQ(phase(), RunPhase::Stopped);
    // The worker notices the stop at its next look, so the test allows it some time.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!desktop->saw_stop() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(desktop->saw_stop());
    // A yes that comes only after the run ended is closed at once.
    s.runs.result_tx.send(RunResult{number, {}, std::nullopt, DesktopGrant{session, ""}});
    // The late grant is not simply dropped: its session is open on the desktop's side and has to
    // be closed, while the run stays stopped.
    pump_run_messages(s);
    EXPECT_TRUE(session->closed());
    EXPECT_EQ(phase(), RunPhase::Stopped);
}

TEST_F(PortalRunTest, TypesOnlyWhileTheOwnWindowHasNoFocus) {
    // Set before the run starts, so the worker finds Penwright's own window focused from the
    // beginning.
    s.desktop.own_window_focused->store(true);
    start_allowed();
    answer_arrives("abc");
    ASSERT_TRUE(pump_until([&] { return phase() == RunPhase::WaitingForWindow; }));
    // Long enough for keys to show up if the worker did not wait.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(session->events().empty());
    s.desktop.own_window_focused->store(false);
    ASSERT_TRUE(pump_until([&] { return has_ended(phase()); }));
    EXPECT_EQ(session->typed(), "abc");
}

TEST_F(PortalRunTest, GivingTheOwnWindowTheFocusPauses) {
    start_allowed();
    // Slow enough to catch in the middle.
    s.profile.typing_speed_wpm = 30;
    // The lower speed is set before this call, because this is where the typing begins.
    answer_arrives("pause here");
    // The first key has to be out, so that the focus is lost in the middle of the text and not
    // before it.
    ASSERT_TRUE(pump_until([&] { return !session->events().empty(); }));
    s.desktop.own_window_focused->store(true);
    ASSERT_TRUE(pump_until([&] { return phase() == RunPhase::PausedFocusLost; }));
    const std::size_t at_pause = session->events().size();
    std::this_thread::sleep_for(600ms);
    // Two more events are allowed: the down and up of a character that was already on its way when
    // the count was taken.
    EXPECT_LE(session->events().size(), at_pause + 2) << "keys went on while Penwright's window had the focus";
    s.desktop.own_window_focused->store(false);
    ASSERT_TRUE(pump_until([&] { return has_ended(phase()); }));
    // The whole text, once: the pause neither lost a character nor typed one again.
    EXPECT_EQ(session->typed(), "pause here");
}

// What the user sees of it: the main screen through the headless driver.
TEST_F(PortalRunTest, TheScreenSaysWhatTheDesktopWantsAndWhatIsLeftOut) {
    testing::UiDriver ui;
    ui.show(s);
    s.flow.screen = Screen::Main;
    ui.frame();
    ASSERT_TRUE(ui.click_text("Start Penwright")) << ui.screen_text();
    ui.frame();
    EXPECT_NE(ui.find("Waiting for the desktop..."), nullptr) << ui.screen_text();
    // The time must not be shown as running while the desktop's question is still open.
    EXPECT_EQ(ui.find_containing("Starting in"), nullptr) << ui.screen_text();

    desktop->answer(DesktopGrant{session, ""});
    ASSERT_TRUE(pump_until([&] { return phase() == RunPhase::Countdown; }));
    // Two of the three characters are missing from the US layout, so only the "s" can be typed in
    // the end.
    answer_arrives("süß");
    ASSERT_EQ(phase(), RunPhase::ConfirmingMissing);
    ui.note(untypeable_message(s.runs.current->untypeable));
    ui.frames(2);
    EXPECT_TRUE(ui.shows(untypeable_message(s.runs.current->untypeable))) << ui.screen_text();
    ASSERT_TRUE(ui.click_text("Type the rest")) << ui.screen_text();
    // The click alone starts the typing, before any message has been pumped.
    EXPECT_TRUE(typing_under_way(phase()));
    ui.frame();
    EXPECT_TRUE(ui.shows(PORTAL_FOCUS_NOTE)) << ui.screen_text();
    ASSERT_TRUE(pump_until([&] { return has_ended(phase()); }));
    EXPECT_EQ(session->typed(), "s");
}

TEST_F(PortalRunTest, TheSettingsSayHowToForgetThePermission) {
    int forgotten = 0;
    // Replaces the real way of forgetting by a counter, so the test sees how often the button
    // calls it. The empty result stands for success.
    s.desktop.typing_route.consent->forget_permission = [&forgotten]() -> IoResult {
        ++forgotten;
        return {};
    };
    testing::UiDriver ui{ImVec2{WINDOW_SIZE, 2 * WINDOW_SIZE}};  // the whole settings screen at once
    ui.show(s);
    s.flow.screen = Screen::Settings;
    ui.frame();
    EXPECT_TRUE(ui.shows(PORTAL_PERMISSION_NOTE)) << ui.screen_text();
    ASSERT_TRUE(ui.click_text("Forget the desktop's permission")) << ui.screen_text();
    // One click, one call: drawing the screen must not trigger it by itself.
    EXPECT_EQ(forgotten, 1);
    // Without a portal there is nothing to forget.
    s.desktop.typing_route.consent.reset();
    // The button depends on the consent being there, and it goes with the first frame after the
    // consent is removed.
    ui.frame();
    EXPECT_EQ(ui.find("Forget the desktop's permission"), nullptr);
}

}  // namespace
}  // namespace penwright
