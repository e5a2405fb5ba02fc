// The typing worker against a recording keyboard, with the clock, the sleep and
// the jitter handed in, so no test waits for real.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "log_capture.hpp"
#include "recording_keyboard.hpp"
#include "typing/method_choice.hpp"
#include "typing/typing_pacing.hpp"
#include "typing/typing_worker.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::KeyJournal;
using testing::RecordingKeyboard;

// One step of a run as the target would see it: a keystroke or a report, with
// the (fake) time it happened at, in milliseconds from the run's start.
struct Step {
    std::string what;       // a keyboard entry, "progress", "wait <kind>" or "failed <message>"
    std::size_t typed = 0;  // of progress: the characters typed, the one about to be typed included
    long long at_ms = 0;
};

std::string wait_name(TypingWait w) {
    switch (w) {
        case TypingWait::NoWait: return "none";
        case TypingWait::ForTarget: return "for target";
        case TypingWait::FocusLost: return "focus lost";
        case TypingWait::ModifierHeld: return "modifier held";
    }
    return "?";
}

constexpr WindowIdentity TARGET{1, 10};
constexpr WindowIdentity OTHER{2, 20};
constexpr WindowIdentity OWN{3, 30};

// The desktop as a test sets it up: which window has the focus, whether a
// modifier is held, which windows are closed. `on_read` runs before each look,
// so a test can change the desktop as the run goes on.
struct FakeDesktop {
    std::optional<WindowIdentity> focused = TARGET;
    bool modifier_held = false;
    std::vector<WindowIdentity> closed;
    std::vector<WindowIdentity> elevated;  // windows that keys from the program do not reach
    std::vector<std::pair<WindowIdentity, std::string>> titles;
    std::vector<std::string> program_names;  // of every window
    int reads = 0;
    int title_reads = 0;
    std::function<void()> on_read;
};

class FakeProbe final : public FocusProbe {
public:
    explicit FakeProbe(FakeDesktop& d) : d_(d) {}
    DesktopState read() override {
        ++d_.reads;
        if (d_.on_read) d_.on_read();
        return {d_.focused, d_.modifier_held};
    }
    bool exists(const WindowIdentity& w) override {
        return std::find(d_.closed.begin(), d_.closed.end(), w) == d_.closed.end();
    }
    bool is_own(const WindowIdentity& w) override { return w == OWN; }
    bool accepts_keys(const WindowIdentity& w) override {
        return std::find(d_.elevated.begin(), d_.elevated.end(), w) == d_.elevated.end();
    }
    std::string title(const WindowIdentity& w) override {
        ++d_.title_reads;
        for (const auto& [window, title] : d_.titles)
            if (window == w) return title;
        return {};
    }

    std::vector<std::string> program_names(const WindowIdentity&) override { return d_.program_names; }

private:
    FakeDesktop& d_;
};

// A recording keyboard that can type as keys of a layout lacking `missing`;
// choosing keys is an entry of its own.
class KeysKeyboard final : public Keyboard {
public:
    KeysKeyboard(std::unique_ptr<Keyboard> keys, std::shared_ptr<KeyJournal> journal, std::u32string missing)
        : keys_(std::move(keys)), journal_(std::move(journal)), missing_(std::move(missing)) {}
    void press_key(Key key) override { keys_->press_key(key); }
    void release_key(Key key) override { keys_->release_key(key); }
    void type_text(std::string_view text) override { keys_->type_text(text); }
    bool use_method(TypingMethod method) override {
        journal_->add(method == TypingMethod::Keys ? "use keys" : "use characters");
        return true;
    }
    std::u32string missing_as_keys(std::string_view text) override {
        std::u32string found;
        for (const char32_t c : decode_utf8(text))
            if (missing_.find(c) != std::u32string::npos && found.find(c) == std::u32string::npos) found.push_back(c);
        return found;
    }

private:
    std::unique_ptr<Keyboard> keys_;
    std::shared_ptr<KeyJournal> journal_;
    std::u32string missing_;
};

// A recording keyboard that has no device for the window with the focus from
// its `ready_calls`-th readiness check on, as a keyboard opened late can.
class LateFailingKeyboard final : public Keyboard {
public:
    LateFailingKeyboard(std::unique_ptr<Keyboard> keys, int ready_calls) : keys_(std::move(keys)), left_(ready_calls) {}
    void press_key(Key key) override { keys_->press_key(key); }
    void release_key(Key key) override { keys_->release_key(key); }
    void type_text(std::string_view text) override { keys_->type_text(text); }
    std::expected<void, std::string> ready_for_keys() override {
        if (--left_ > 0) return {};
        return std::unexpected("no virtual keyboard on this desktop");
    }

private:
    std::unique_ptr<Keyboard> keys_;
    int left_;
};

class TypingRun : public ::testing::Test {
protected:
    TypingEnvironment env() {
        return {
            .open_keyboard = [this]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
                ++keyboards_opened;
                if (open_error) return std::unexpected(*open_error);
                auto keys =
                    std::make_unique<RecordingKeyboard>(journal, [this](const std::string& e) { on_keystroke(e); });
                if (keys_fail_at) return std::make_unique<LateFailingKeyboard>(std::move(keys), *keys_fail_at);
                if (layout_lacks) return std::make_unique<KeysKeyboard>(std::move(keys), journal, *layout_lacks);
                return keys;
            },
            .open_focus_probe = [this]() -> std::expected<std::unique_ptr<FocusProbe>, std::string> {
                if (probe_error) return std::unexpected(*probe_error);
                return std::make_unique<FakeProbe>(desktop);
            },
            .now = [this] { return clock; },
            .sleep_until =
                [this](SteadyTime deadline) {
                    take_reports();  // stamped with the time they were sent at
                    const auto late = sleeps.size() < oversleep.size() ? oversleep[sleeps.size()] : 0ms;
                    sleeps.push_back(ms_since_start(deadline));
                    clock = std::max(clock, deadline) + late;
                    if (on_sleep) on_sleep();
                },
            .draw_jitter =
                [this] {
                    ++jitter_draws;
                    if (jitters.empty()) return 1.0;
                    const double j = jitters.front();
                    jitters.pop_front();
                    return j;
                },
        };
    }

    // A run on a text known in full.
    void run(const std::string& text, std::uint32_t wpm = 60) { run(TextFeed::whole(text), wpm); }

    // A run on text that arrives as it goes.
    void run(const std::shared_ptr<TextFeed>& feed, std::uint32_t wpm = 60) {
        TypingJob job{RUN, wpm, feed, line_breaks, method};
        job.type_the_rest = type_the_rest;
        run_typing(job, report_tx, stop_flag, env());
        take_reports();
    }

    long long ms_since_start(SteadyTime t) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - START).count();
    }

    void on_keystroke(const std::string& entry) {
        take_reports();
        steps.push_back({entry, 0, ms_since_start(clock)});
        if (on_key) on_key(entry);
    }

    void take_reports() {
        if (!report_rx) return;
        while (const auto r = report_rx->try_recv()) {
            EXPECT_EQ(r->run_number, RUN) << "every report names its run";
            const auto add = [&](std::string what, std::size_t typed = 0) {
                steps.push_back({std::move(what), typed, ms_since_start(clock)});
            };
            switch (r->kind) {
                case TypingReport::Kind::Progress: add("progress", r->typed); break;
                case TypingReport::Kind::Wait: add("wait " + wait_name(r->wait)); break;
                case TypingReport::Kind::Failed: add("failed " + r->message); break;
                case TypingReport::Kind::KeyboardUnavailable: add("no keyboard"); break;
                case TypingReport::Kind::Finished: finished.push_back(r->typed); break;
                case TypingReport::Kind::Target: targets.push_back({r->message, steps.size()}); break;
                case TypingReport::Kind::Method: add("method " + r->message); break;
                case TypingReport::Kind::Missing: add("missing " + r->message); break;
            }
        }
    }

    // The steps that are not progress messages, in order.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const Step& s : steps)
            if (s.what != "progress") out.push_back(s.what);
        return out;
    }

    // Reports of waiting, with their times.
    std::vector<std::pair<std::string, long long>> waits() const {
        std::vector<std::pair<std::string, long long>> out;
        for (const Step& s : steps)
            if (s.what.rfind("wait ", 0) == 0) out.emplace_back(s.what, s.at_ms);
        return out;
    }

    // The typed counts of the progress reports.
    static std::vector<std::size_t> one_to(std::size_t n) {
        std::vector<std::size_t> counts(n);
        for (std::size_t i = 0; i < n; ++i) counts[i] = i + 1;
        return counts;
    }
    std::vector<std::size_t> progress() const {
        std::vector<std::size_t> out;
        for (const Step& s : steps)
            if (s.what == "progress") out.push_back(s.typed);
        return out;
    }

    std::vector<long long> keystroke_times() const {
        std::vector<long long> out;
        for (const Step& s : steps)
            if (s.what.rfind("press", 0) == 0 || s.what.rfind("text", 0) == 0) out.push_back(s.at_ms);
        return out;
    }

    static inline const SteadyTime START = SteadyTime{} + 1000h;
    static constexpr std::uint64_t RUN = 42;

    testing::ScopedLogCapture capture;
    std::shared_ptr<KeyJournal> journal = std::make_shared<KeyJournal>();
    StopFlag stop_flag = std::make_shared<std::atomic<bool>>(false);
    Sender<TypingReport> report_tx = make_channel<TypingReport>().first;  // replaced below
    std::optional<Receiver<TypingReport>> report_rx;

    SteadyTime clock = START;
    std::vector<long long> sleeps;                     // deadlines, ms from START
    std::vector<std::chrono::milliseconds> oversleep;  // how late each sleep wakes
    std::deque<double> jitters;
    int jitter_draws = 0;
    int keyboards_opened = 0;
    std::optional<std::string> open_error;
    std::optional<int> keys_fail_at;  // the readiness check from which the keyboard has no device
    std::optional<std::string> probe_error;
    FakeDesktop desktop;
    LineBreaks line_breaks = LineBreaks::Enter;
    TypingMethodChoice method = TypingMethodChoice::Automatic;
    std::shared_ptr<std::atomic<bool>> type_the_rest = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::u32string> layout_lacks;  // set: the keyboard types keys of a layout without these
    std::function<void(const std::string&)> on_key;
    std::function<void()> on_sleep;  // after the clock has moved
    std::vector<Step> steps;
    std::vector<std::size_t> finished;  // typed counts of the reports of a finished run
    struct TargetReport {
        std::string title;
        std::size_t before_step = 0;  // the number of steps that came before it
        friend bool operator==(const TargetReport&, const TargetReport&) = default;
    };
    std::vector<TargetReport> targets;

public:
    TypingRun() {
        auto [ptx, prx] = make_channel<TypingReport>();
        report_tx = ptx;
        report_rx.emplace(std::move(prx));
    }
};

TEST_F(TypingRun, TypesEachCharacterAsItsKeystroke) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"whitespace as named keys",
         "a b\tc\nd",
         {"text a", "press Space", "release Space", "text b", "press Tab", "release Tab", "text c", "press Return",
          "release Return", "text d"}},
        {"carriage return and other controls as characters", "x\r\x1b", {"text x", "text \r", "text \x1b"}},
        {"any script, one character at a time", "é€Ж✓😀", {"text é", "text €", "text Ж", "text ✓", "text 😀"}},
        {"nothing for an empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear(), sleeps.clear(), finished.clear();
        run(c.text);
        EXPECT_EQ(journal->entries(), c.keys);
        EXPECT_EQ(finished, std::vector<std::size_t>{decode_utf8(c.text).size()}) << "the caller hears the end";
    }
    EXPECT_EQ(keyboards_opened, 3) << "an empty text needs no keyboard";
}

// With Shift+Enter line breaks, each line feed is Return inside a Shift of the
// program's own, pressed and released within the keystroke; nothing else changes.
TEST_F(TypingRun, ShiftEnterWrapsOnlyTheReturnInShift) {
    const std::string text = "a\n\tb c\r\n\nÉ";
    const std::vector<std::string> shifted_return = {"press Shift", "press Return", "release Return", "release Shift"};
    std::vector<std::string> expected = {"text a"};
    expected.insert(expected.end(), shifted_return.begin(), shifted_return.end());
    for (const char* key : {"press Tab", "release Tab", "text b", "press Space", "release Space", "text c", "text \r"})
        expected.emplace_back(key);
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), shifted_return.begin(), shifted_return.end());
    expected.emplace_back("text É");

    line_breaks = LineBreaks::ShiftEnter;
    // Between the keystrokes the user holds Shift: that still pauses the run.
    int shifts_seen = 0;
    on_key = [&](const std::string& entry) {
        if (entry == "release Shift" && ++shifts_seen == 2) desktop.modifier_held = true;
    };
    int paused_reads = 0;
    desktop.on_read = [&] {
        if (desktop.modifier_held && ++paused_reads == 3) desktop.modifier_held = false;
    };
    run(text);
    EXPECT_EQ(journal->entries(), expected);
    EXPECT_EQ(progress(), one_to(decode_utf8(text).size())) << "a shifted Return is one character";
    EXPECT_EQ(finished, std::vector<std::size_t>{decode_utf8(text).size()});
    const auto w = waits();
    ASSERT_EQ(w.size(), 2u) << "only the user's Shift pauses the run";
    EXPECT_EQ(w[0].first, "wait modifier held");
    EXPECT_EQ(w[1].first, "wait none");
    EXPECT_EQ(keystroke_times().size(), decode_utf8(text).size() + 3) << "Shift and Return per shifted line feed";
}

// Progress goes out before every character, counting the character about to be
// typed, so the window can show each key typed.
TEST_F(TypingRun, ReportsProgressBeforeEveryCharacter) {
    std::string eleven_emoji;
    for (int i = 0; i < 11; ++i) eleven_emoji += "😀";
    for (const std::string& text :
         {std::string("a"), std::string(10, 'a'), std::string(25, 'a'), eleven_emoji, std::string()}) {
        SCOPED_TRACE(text);
        steps.clear();
        run(text);
        const std::size_t n = journal->entries().size();  // counted in characters, not bytes
        journal->clear();
        EXPECT_EQ(progress(), one_to(n));
        // Each message comes right before the character it counts.
        std::size_t typed = 0, reports = 0;
        for (const Step& step : steps) {
            if (step.what != "progress") {
                ++typed;
                continue;
            }
            EXPECT_EQ(typed, reports++);
        }
        EXPECT_EQ(reports, n);
    }
}

TEST_F(TypingRun, PacesAgainstAbsoluteDeadlines) {
    // At 60 wpm the base is 200 ms, counted from key-down to key-down: the 20 ms
    // a typed character holds its key lie inside it.
    jitters = {0.8, 1.2, 1.0, 0.9};
    run("ab c");
    EXPECT_EQ(keystroke_times(), (std::vector<long long>{0, 160, 400, 600}));
    EXPECT_EQ(sleeps, (std::vector<long long>{160, 400, 600, 780}));
    EXPECT_EQ(jitter_draws, 4) << "a new factor for every character";
}

// A held key needs its hold plus a millisecond before the next key goes down;
// anything longer is the drawn delay alone.
TEST(CharacterInterval, IsTheDelayButNeverShorterThanTheHold) {
    const struct {
        std::uint64_t delay;
        bool held;
        long long ms;
    } cases[] = {{200, true, 200}, {48, true, 48}, {21, true, 21}, {20, true, 21},
                 {1, true, 21},    {1, false, 1},  {60, false, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(character_interval(c.delay, c.held).count(), c.ms) << c.delay << (c.held ? " held" : "");
}

TEST_F(TypingRun, LateWakeUpsAreMadeUpOrStartANewSchedule) {
    struct Case {
        const char* name;
        std::chrono::milliseconds late;
        std::vector<long long> keys;
        std::vector<long long> sleeps;
    };
    const Case cases[] = {
        {"a little late: the next pause is shorter", 50ms, {0, 210, 400, 600}, {160, 400, 600, 780}},
        {"far behind: no burst, a new schedule from now", 5000ms, {0, 5160, 5400, 5600}, {160, 5400, 5600, 5780}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear(), sleeps.clear(), clock = START;
        jitters = {0.8, 1.2, 1.0, 0.9};
        oversleep = {c.late};
        run("ab c");
        EXPECT_EQ(keystroke_times(), c.keys);
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

TEST_F(TypingRun, SpeedZeroTypesAtTheSlowestSettingsSpeed) {
    run("ab", 0);
    EXPECT_EQ(sleeps, (std::vector<long long>{800, 1600}));
}

TEST_F(TypingRun, StopBeforeStartSendsAndTypesNothing) {
    stop_flag->store(true);
    run("hello");
    EXPECT_TRUE(steps.empty()) << "no report at all";
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(keyboards_opened, 0);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(TypingRun, StopDuringTypingLetsTheCurrentKeystrokeAndPauseFinish) {
    int typed = 0;
    on_key = [&](const std::string&) {
        if (++typed == 13) stop_flag->store(true);
    };
    run(std::string(30, 'a'));
    EXPECT_EQ(journal->entries().size(), 13u);
    EXPECT_EQ(sleeps.size(), 13u) << "the stopped character's pause still runs out";
    EXPECT_EQ(progress(), one_to(13));
    EXPECT_EQ(events().size(), 13u) << "only the keys: a stopped run reports no failure";
    EXPECT_TRUE(finished.empty()) << "nor that it finished";
}

TEST_F(TypingRun, ClosedProgressChannelEndsBeforeTheCharacterItCounts) {
    struct Case {
        const char* name;
        int close_after;  // keystrokes; -1: closed before the run
        std::size_t typed;
    };
    const Case cases[] = {
        {"closed from the start", -1, 0},
        {"closed while typing", 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = make_channel<TypingReport>();
        report_tx = tx;
        report_rx.emplace(std::move(rx));
        journal->clear(), finished.clear();
        int typed = 0;
        on_key = [&](const std::string&) {
            if (++typed == c.close_after) report_rx.reset();
        };
        if (c.close_after < 0) report_rx.reset();
        run(std::string(25, 'a'));
        EXPECT_EQ(journal->entries().size(), c.typed) << "nothing is typed past the closed channel";
        EXPECT_TRUE(finished.empty());
    }
}

TEST_F(TypingRun, GoesOnWithoutAKeyboardThatCannotBeOpened) {
    open_error = "cannot open the X display \":9\"";
    run("abc");
    EXPECT_EQ(progress(), one_to(3));
    EXPECT_EQ(events(), std::vector<std::string>{"no keyboard"}) << "the GUI looks at the permission again";
    EXPECT_EQ(sleeps.size(), 3u);
}

// A keyboard that finds no device when it first needs one (on a wlroots
// desktop, the virtual keyboard opened for the first Wayland window) ends the
// run in words before the key that would be lost, not as typed.
TEST_F(TypingRun, EndsInWordsWhenTheKeyboardHasNoDeviceForTheWindow) {
    const struct {
        const char* name;
        int fail_at;
        std::vector<std::string> keys;
    } cases[] = {{"at the first key", 1, {}},
                 {"after a change of window", 3, {"text a", "press Space", "release Space"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear(), steps.clear(), finished.clear();
        keys_fail_at = c.fail_at;
        run("a bc");
        EXPECT_EQ(journal->entries(), c.keys);
        EXPECT_EQ(events().back(),
                  "failed Cannot type: no virtual keyboard on this desktop. The whole text is on the clipboard.");
        EXPECT_EQ(progress(), one_to(c.keys.empty() ? 0 : 2)) << "no progress for a key that never went out";
        EXPECT_TRUE(finished.empty());
    }
}

// The target is the first window other than the program's own to have the
// focus; until then nothing is typed, and typing starts on a schedule of its own.
TEST_F(TypingRun, WaitsForAWindowOtherThanItsOwn) {
    const struct {
        const char* name;
        std::optional<WindowIdentity> at_first;
    } cases[] = {{"its own window has the focus", OWN}, {"no window has the focus", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear(), journal->clear(), clock = START, desktop.reads = 0;
        desktop.focused = c.at_first;
        desktop.on_read = [&] {
            if (desktop.reads == 4) desktop.focused = TARGET;  // three looks at 0, 50 and 100 ms find none
        };
        run("ab");
        EXPECT_EQ(journal->entries(), (std::vector<std::string>{"text a", "text b"}));
        EXPECT_EQ(waits(),
                  (std::vector<std::pair<std::string, long long>>{{"wait for target", 0}, {"wait none", 150}}));
        EXPECT_EQ(keystroke_times(), (std::vector<long long>{150, 350}));
    }
}

// Focus lost or a modifier held before a keystroke: nothing is sent until it
// clears, then the next character follows on a fresh schedule, none repeated or
// skipped.
TEST_F(TypingRun, PausesBeforeAKeystrokeAndGoesOnWithTheNextCharacter) {
    const struct {
        const char* name;
        std::function<void(FakeDesktop&)> upset;
        std::function<void(FakeDesktop&)> restore;
        const char* wait;
    } cases[] = {
        {"another window takes the focus", [](FakeDesktop& d) { d.focused = OTHER; },
         [](FakeDesktop& d) { d.focused = TARGET; }, "wait focus lost"},
        {"no window has the focus", [](FakeDesktop& d) { d.focused.reset(); },
         [](FakeDesktop& d) { d.focused = TARGET; }, "wait focus lost"},
        {"a modifier is held", [](FakeDesktop& d) { d.modifier_held = true; },
         [](FakeDesktop& d) { d.modifier_held = false; }, "wait modifier held"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear(), journal->clear(), clock = START;
        int paused_reads = 0;
        on_key = [&](const std::string& entry) {
            if (entry != "text c") return;
            c.upset(desktop);
            paused_reads = 4;  // looks at 600, 650 and 700 ms see it; the one at 750 does not
        };
        desktop.on_read = [&] {
            if (paused_reads > 0 && --paused_reads == 0) c.restore(desktop);
        };
        run("abcdef");
        EXPECT_EQ(journal->entries(),
                  (std::vector<std::string>{"text a", "text b", "text c", "text d", "text e", "text f"}));
        EXPECT_EQ(waits(), (std::vector<std::pair<std::string, long long>>{{c.wait, 600}, {"wait none", 750}}));
        EXPECT_EQ(keystroke_times(), (std::vector<long long>{0, 200, 400, 750, 950, 1150}));
        EXPECT_EQ(progress(), one_to(6));
    }
}

TEST_F(TypingRun, TargetClosedEndsTheRunAndTypesNowhereElse) {
    on_key = [&](const std::string& entry) {
        if (entry != "text b") return;
        desktop.closed.push_back(TARGET);
        desktop.focused = OTHER;  // the focus goes to the window below
    };
    run("abcd");
    EXPECT_EQ(journal->entries(), (std::vector<std::string>{"text a", "text b"}));
    EXPECT_EQ(events(), (std::vector<std::string>{"text a", "text b", std::string("failed ") + TARGET_CLOSED_MESSAGE}));
    EXPECT_TRUE(finished.empty());
}

// A window that keys from the program cannot reach (on Windows, a program run as
// administrator) ends the run with words for it when it would become the
// target; once typing has begun in another window, nothing changes.
TEST_F(TypingRun, TargetThatRefusesKeysEndsTheRunBeforeAnyKeystroke) {
    const struct {
        const char* name;
        std::optional<WindowIdentity> at_first;
    } cases[] = {{"it has the focus at the start", TARGET}, {"it takes the focus from the program's own", OWN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear(), steps.clear(), finished.clear(), desktop.reads = 0;
        desktop.focused = c.at_first;
        desktop.elevated = {TARGET};
        desktop.on_read = [&] {
            if (desktop.reads == 3) desktop.focused = TARGET;
        };
        run("abc");
        EXPECT_TRUE(journal->entries().empty());
        const std::vector<std::string> e = events();
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.back(), std::string("failed ") + TARGET_ELEVATED_MESSAGE);
        EXPECT_TRUE(finished.empty());
        EXPECT_TRUE(targets.empty()) << "a window no key reaches is not typed into";
    }
    EXPECT_NE(std::string(TARGET_ELEVATED_MESSAGE).find("run as administrator"), std::string::npos);
    EXPECT_NE(std::string(TARGET_ELEVATED_MESSAGE).find("whole text is on the clipboard"), std::string::npos);

    // An elevated window that takes the focus later is no target: the run waits
    // for its own target as for any other window.
    journal->clear(), steps.clear(), finished.clear(), desktop.reads = 0;
    desktop.focused = TARGET;
    desktop.elevated = {OTHER};
    desktop.on_read = nullptr;
    int paused_reads = 0;
    on_key = [&](const std::string& entry) {
        if (entry == "text a") desktop.focused = OTHER, paused_reads = 3;
    };
    desktop.on_read = [&] {
        if (paused_reads > 0 && --paused_reads == 0) desktop.focused = TARGET;
    };
    run("ab");
    EXPECT_EQ(journal->entries(), (std::vector<std::string>{"text a", "text b"}));
    EXPECT_EQ(finished, std::vector<std::size_t>{2});
}

// The window the run takes is named to the caller once, before anything is typed
// into it, with its own title (not the program's, not that of a window that took
// the focus meanwhile); the title is asked for once, not per keystroke.
TEST_F(TypingRun, ReportsTheTargetsTitleOnceBeforeItsFirstKeystroke) {
    const struct {
        const char* name;
        std::optional<WindowIdentity> at_first;
        bool focus_lost_meanwhile;
        std::size_t steps_before;  // the waits reported before the target
    } cases[] = {
        {"it has the focus at the start", TARGET, false, 0},
        {"it takes the focus from the program's own", OWN, false, 1},
        {"another window takes the focus for a while", TARGET, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear(), steps.clear(), targets.clear(), desktop.reads = 0, desktop.title_reads = 0;
        desktop.focused = c.at_first;
        desktop.titles = {{OWN, "Penwright"}, {TARGET, "Entwurf – Grüße"}, {OTHER, "Terminal"}};
        int paused_reads = 0;
        on_key = [&](const std::string& entry) {
            if (c.focus_lost_meanwhile && entry == "text b") desktop.focused = OTHER, paused_reads = 3;
        };
        desktop.on_read = [&] {
            if (desktop.reads == 3 && !c.focus_lost_meanwhile) desktop.focused = TARGET;
            if (paused_reads > 0 && --paused_reads == 0) desktop.focused = TARGET;
        };
        run("abc");
        ASSERT_EQ(journal->entries(), (std::vector<std::string>{"text a", "text b", "text c"}));
        EXPECT_EQ(targets, (std::vector<TargetReport>{{"Entwurf – Grüße", c.steps_before}}));
        const auto first_progress = std::ranges::find(steps, std::string("progress"), &Step::what) - steps.begin();
        EXPECT_LE(c.steps_before, static_cast<std::size_t>(first_progress))
            << "the target comes before the first character's progress";
        EXPECT_EQ(desktop.title_reads, 1);
    }
}

// What a window calls itself goes out as well-formed UTF-8 of at most
// TARGET_TITLE_CHARACTERS characters, cut between two characters.
TEST_F(TypingRun, TargetTitleIsCutBetweenCharactersAndMadeWellFormed) {
    const auto repeat = [](const std::string& piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    const std::size_t limit = TARGET_TITLE_CHARACTERS;
    const struct {
        const char* name;
        std::string title;
        std::string reported;
    } cases[] = {
        {"no title", "", ""},
        {"as long as the limit", repeat("ü", limit), repeat("ü", limit)},
        {"one character longer", repeat("ü", limit + 1), repeat("ü", limit)},
        {"the cut falls inside a four-byte character's bytes", repeat("a", limit - 1) + "😀😀",
         repeat("a", limit - 1) + "😀"},
        {"Latin-1 bytes", "Gr\xfc\xdf", "Gr\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear(), steps.clear(), targets.clear();
        desktop.titles = {{TARGET, c.title}};
        run("a");
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(targets[0].title, c.reported);
        EXPECT_TRUE(is_valid_utf8(targets[0].title));
    }
}

TEST_F(TypingRun, StopEndsAWait) {
    const struct {
        const char* name;
        std::function<void()> set_up;
    } cases[] = {
        {"waiting for a target", [&] { desktop.focused = OWN; }},
        {"paused",
         [&] {
             desktop.focused = TARGET;
             on_key = [&](const std::string&) { desktop.modifier_held = true; };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear(), steps.clear(), finished.clear(), stop_flag->store(false), desktop.reads = 0, on_key = nullptr;
        desktop.modifier_held = false;
        c.set_up();
        desktop.on_read = [&] {
            if (desktop.reads == 5) stop_flag->store(true);
        };
        run("abc");
        EXPECT_LE(journal->entries().size(), 1u);
        for (const std::string& event : events()) EXPECT_EQ(event.rfind("failed", 0), std::string::npos) << event;
        EXPECT_TRUE(finished.empty()) << "a stopped run reports no end";
    }
}

TEST_F(TypingRun, TypesNothingWhenItCannotSeeTheFocus) {
    probe_error = "cannot open the X display \":9\"";
    run("abc");
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_EQ(keyboards_opened, 0);
    EXPECT_EQ(events(),
              (std::vector<std::string>{
                  "failed Cannot type: cannot open the X display \":9\". The whole text is on the clipboard."}));
}

// Typing follows an answer that is still arriving: it waits when it has typed
// all there is, goes on at a fresh schedule when more comes, and reports its
// progress before the last character received so far.
TEST_F(TypingRun, FollowsTheAnswerAsItArrives) {
    auto feed = std::make_shared<TextFeed>();
    feed->append("ab");
    on_sleep = [&] {
        if (sleeps.size() == 5) feed->append("cd");  // at 430 ms, after three looks at 410, 420 and 430
        if (sleeps.size() == 8) feed->end();
    };
    run(feed);
    EXPECT_EQ(journal->entries(), (std::vector<std::string>{"text a", "text b", "text c", "text d"}));
    // c starts a new schedule when it arrives instead of making up for the wait.
    EXPECT_EQ(keystroke_times(), (std::vector<long long>{0, 200, 430, 630}));
    EXPECT_EQ(progress(), one_to(4));
    EXPECT_EQ(finished, std::vector<std::size_t>{4});
    EXPECT_EQ(events(), journal->entries()) << "no wait, no failure";
}

TEST_F(TypingRun, StopsAtOnceWhenTheAnswerBreaksOff) {
    const std::string error = "Request failed: nothing arrived for 30 s";
    struct Case {
        const char* name;
        std::function<void(TextFeed&)> arrange;
        std::vector<std::string> keys;
        std::string message;
    };
    const Case cases[] = {
        {"while typing",
         [&](TextFeed& f) {
             f.append("abc");
             on_key = [&](const std::string& key) {
                 if (key == "text b") f.end(error);
             };
         },
         {"text a", "text b"},
         broke_off_message(2, error)},
        {"while waiting for more",
         [&](TextFeed& f) {
             f.append("ab");
             on_sleep = [&] {
                 if (sleeps.size() == 3) f.end(error);
             };
         },
         {"text a", "text b"},
         broke_off_message(2, error)},
        {"before the first keystroke",
         [&](TextFeed& f) {
             f.append("ab");
             f.end(error);
         },
         {},
         error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear(), steps.clear(), sleeps.clear(), finished.clear(), clock = START;
        on_key = nullptr, on_sleep = nullptr;
        auto feed = std::make_shared<TextFeed>();
        c.arrange(*feed);
        run(feed);
        EXPECT_EQ(journal->entries(), c.keys);
        std::vector<std::string> expected = c.keys;
        expected.push_back("failed " + c.message);
        EXPECT_EQ(events(), expected);
        EXPECT_TRUE(finished.empty());
    }
    EXPECT_EQ(broke_off_message(12, "Claude API error: Overloaded"),
              "The answer broke off after 12 characters were typed (Claude API error: Overloaded). The clipboard "
              "holds the text that arrived.");
}

TEST_F(TypingRun, StopEndsAWaitForMoreText) {
    auto feed = std::make_shared<TextFeed>();
    feed->append("a");
    on_sleep = [&] {
        if (sleeps.size() == 4) stop_flag->store(true);
    };
    run(feed);
    EXPECT_EQ(journal->entries(), std::vector<std::string>{"text a"});
    EXPECT_EQ(events(), std::vector<std::string>{"text a"}) << "no failure for a stopped run";
    EXPECT_TRUE(finished.empty());
}

// How a run types is settled once it has its target: keyboard keys for a remote
// desktop's window by itself (or when chosen), and then only once the whole text
// is there and the user has heard of what the layout cannot make; characters,
// as the answer arrives, everywhere else.
TEST_F(TypingRun, SettlesTheMethodForItsTargetAndNamesWhatKeysCannotMake) {
    const std::string remote = "Typing as keyboard keys: the window is a remote desktop (xfreerdp).";
    struct Case {
        const char* name;
        TypingMethodChoice choice;
        std::vector<std::string> program_names;
        bool keyboard_has_keys;
        bool stop_at_question;
        std::vector<std::string> events;
        std::vector<std::string> journal;
    };
    const std::vector<std::string> freerdp = {"xfreerdp", "xfreerdp"};
    const std::vector<std::string> typed = {"text a", "text €", "text b"};
    const Case cases[] = {
        {"a remote desktop, the rest typed once the user says so",
         TypingMethodChoice::Automatic,
         freerdp,
         true,
         false,
         {"method " + remote, "missing €", "text a", "text €", "text b"},
         {"use keys", "text a", "text €", "text b"}},
        {"a remote desktop, stopped at the question",
         TypingMethodChoice::Automatic,
         freerdp,
         true,
         true,
         {"method " + remote, "missing €"},
         {"use keys"}},
        {"keys chosen for an ordinary window",
         TypingMethodChoice::Keys,
         {"gedit", "Gedit"},
         true,
         false,
         {"method Typing as keyboard keys, as chosen under Typing method.", "missing €", "text a", "text €", "text b"},
         {"use keys", "text a", "text €", "text b"}},
        {"an ordinary window, by itself", TypingMethodChoice::Automatic, {"gedit", "Gedit"}, true, false, typed, typed},
        {"characters chosen for a remote desktop",
         TypingMethodChoice::Characters,
         freerdp,
         true,
         false,
         {"method Typing characters, as chosen under Typing method, into a remote desktop (xfreerdp): some may not "
          "arrive.",
          "text a", "text €", "text b"},
         typed},
        {"a keyboard without keys of a layout",
         TypingMethodChoice::Automatic,
         freerdp,
         false,
         false,
         {"method " + std::string(KEYS_UNAVAILABLE_WORDS), "text a", "text €", "text b"},
         typed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear(), steps.clear(), sleeps.clear(), finished.clear(), clock = START;
        stop_flag->store(false), type_the_rest->store(false);
        method = c.choice;
        desktop.program_names = c.program_names;
        layout_lacks = c.keyboard_has_keys ? std::optional<std::u32string>(U"€") : std::nullopt;
        auto feed = std::make_shared<TextFeed>();
        feed->append("a€");
        std::optional<std::size_t> first_key_after;  // sleeps before the first keystroke
        on_key = [&](const std::string&) {
            if (!first_key_after) first_key_after = sleeps.size();
        };
        on_sleep = [&] {
            if (sleeps.size() == 3) feed->append("b"), feed->end();
            if (sleeps.size() == 6) (c.stop_at_question ? *stop_flag : *type_the_rest) = true;
        };
        run(feed);
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(journal->entries(), c.journal);
        const bool keys = c.journal.front() == "use keys";
        if (keys && first_key_after) {
            EXPECT_EQ(*first_key_after, 6u) << "not a key before the user has said so";
        }
        if (!keys) {
            EXPECT_EQ(first_key_after, 0u) << "characters follow the answer as it arrives";
        }
        EXPECT_EQ(finished.size(), c.stop_at_question ? 0u : 1u);
    }
}

// The system's clock, sleep and jitter, with the keyboard and the focus probe
// that the environment opens.
TEST(SystemEnvironment, TypesThroughTheKeyboardTheEnvironmentOpens) {
    const auto journal = std::make_shared<KeyJournal>();
    auto [ptx, prx] = make_channel<TypingReport>();
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const TypingEnvironment env = testing::recording_environment(journal);
    // The fastest possible speed: 1 ms pauses.
    run_typing({5, std::numeric_limits<std::uint32_t>::max(), TextFeed::whole("a\tb")}, ptx, stop, env);
    EXPECT_EQ(journal->entries(), (std::vector<std::string>{"text a", "press Tab", "release Tab", "text b"}));
    const auto target = prx.try_recv();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->kind, TypingReport::Kind::Target);
    EXPECT_EQ(target->message, testing::STEADY_FOCUS_TITLE);
    for (const std::size_t typed : {1u, 2u, 3u}) {
        const auto report = prx.try_recv();
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->run_number, 5u);
        EXPECT_EQ(report->kind, TypingReport::Kind::Progress);
        EXPECT_EQ(report->typed, typed);
    }
    const auto done = prx.try_recv();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->kind, TypingReport::Kind::Finished);
    EXPECT_EQ(done->typed, 3u);
    EXPECT_FALSE(prx.try_recv().has_value());

    journal->clear();
    stop->store(true);
    run_typing({6, 60, TextFeed::whole("a")}, ptx, stop, env);
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_FALSE(prx.try_recv().has_value());
}

}  // namespace
}  // namespace penwright
