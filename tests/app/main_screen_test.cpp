// The main screen: its texts, its moves, and what it shows of a run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/run/run_controller.hpp"
#include "screen_fixture.hpp"

namespace penwright::testing {
namespace {

using namespace std::chrono_literals;

// Each test starts with the main screen already open. The usual round is to change the state `s`
// or act through `ui`, draw a frame, and then read back texts, colours and boxes. A change made
// directly in `s` shows only after the next frame.
class MainScreen : public ScreenTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since open() works on the state and driver that the base
        // class holds.
        ScreenTest::SetUp();
        open(Screen::Main);
    }

    // The fill of the progress bar, if any is drawn.
    std::optional<Box> bar_fill() const { return ui.filled(style_colour(ImGuiCol_PlotHistogram)); }
    // The width a full bar takes: the window's 480 points less the padding on the left and right.
    // With a padding of 8, for instance, that is 480 - 16 = 464. Reading the padding from the
    // style keeps the tests right when the style changes.
    float content_width() const { return 480.0f - 2.0f * ImGui::GetStyle().WindowPadding.x; }
};

TEST_F(MainScreen, IdleShowsEverythingAUserStartsWith) {
    // Font sizes are compared with each other, not with fixed numbers, so the title only has to
    // stand out from the buttons.
    EXPECT_GT(shown("Penwright").font_size, shown("Settings").font_size);
    for (const char* text : {"Settings", "Info / Legal", "Instructions:", "Start Penwright"}) {
        EXPECT_NE(ui.find(text), nullptr) << text;
    }
    EXPECT_TRUE(ui.shows("Paste your instructions below, then click 'Start Penwright'."));
    // The hint has the disabled text colour, which sets it apart from instructions the user typed.
    EXPECT_EQ(shown("Paste or type your instructions here...").colour, style_colour(ImGuiCol_TextDisabled));
    // Start and STOP share one place, so an idle screen must show the one without the other.
    EXPECT_EQ(ui.find("STOP Penwright"), nullptr);
    EXPECT_FALSE(bar_fill());

    // The status line is the panel's last line.
    const DrawnText& status = shown("Typing ready: the X server offers XTEST.");
    EXPECT_EQ(status.colour, text_colour());
    EXPECT_EQ(shown("●").colour, colour_u32(GREEN));
    // The last line ends where the bottom padding begins, give or take one point for rounding.
    EXPECT_NEAR(status.box.max.y, 480.0f - ImGui::GetStyle().WindowPadding.y, 1.0f);
    // Equal tops put the bullet and its words on the same row.
    EXPECT_FLOAT_EQ(shown("●").box.min.y, status.box.min.y);
}

TEST_F(MainScreen, SettingsAndInfoButtonsOpenTheirScreens) {
    const struct {
        const char* button;
        Screen screen;
    } cases[] = {{"Settings", Screen::Settings}, {"Info / Legal", Screen::Info}};
    for (const auto& c : cases) {
        // Each case opens the main screen anew, so the second does not depend on the first one's
        // way back.
        open(Screen::Main);
        click(c.button);
        EXPECT_EQ(s.flow.screen, c.screen) << c.button;
        // The screen that was left is remembered here, and Back reads where to go from it.
        EXPECT_EQ(s.flow.return_screen, Screen::Main) << c.button;
        // The click only changed the state. A frame has to draw the new screen before its Back
        // button can be clicked.
        ui.frame();
        click("Back");
        EXPECT_EQ(s.flow.screen, Screen::Main) << c.button;
        // Back also empties the remembered screen, so no old target is left for a later visit.
        EXPECT_FALSE(s.flow.return_screen) << c.button;
    }
}

TEST_F(MainScreen, TypedInstructionsGoIntoTheStateWithTabs) {
    // The hint lies inside the empty box, so a click on it gives the box the keyboard focus that
    // the typing below needs.
    click("Paste or type your instructions here...");
    ui.type("Write about \"naïve\" 日本\t");  // a tab character, as pasted text brings it
    // Enter has to add a line break to the text. It neither submits the box nor leaves it, as the
    // "\n" in the expected string and the text after it show.
    ui.press(ImGuiKey_Enter);
    ui.type("— thanks 👍");
    EXPECT_EQ(s.instructions, "Write about \"naïve\" 日本\t\n— thanks 👍");
}

TEST_F(MainScreen, LongInstructionsPushTheButtonDown) {
    // Kept as a number, because the next frame draws the texts again at other places.
    const float start_y = shown("Start Penwright").box.min.y;
    s.instructions = "1\n2\n3\n4\n5\n6\n7\n8\n9";
    ui.frame();
    // Nine lines move the button by three line heights: the empty box already has room for six,
    // and 9 - 6 = 3. Up to six lines the button would stay where it is.
    EXPECT_FLOAT_EQ(shown("Start Penwright").box.min.y - start_y, 3.0f * ImGui::GetTextLineHeight());
}

TEST_F(MainScreen, StartShowsTheCountdownInTheSameFrame) {
    // No frame is asked for after this click. The checks up to the next ui.frame() therefore look
    // at the very frame in which the click took effect.
    click("Start Penwright");
    ASSERT_TRUE(in(RunPhase::Countdown));
    EXPECT_NE(ui.find("Starting in: 3.0 seconds"), nullptr) << ui.screen_text();
    EXPECT_GT(shown("Starting in: 3.0 seconds").font_size, shown("Settings").font_size);
    // Either no fill or one under a point wide will do, since a little time may pass between the
    // click and the drawing. A bar of at most 480 points that fills in 3 seconds grows by about
    // 0.16 points per millisecond.
    const auto fill = bar_fill();
    EXPECT_TRUE(!fill || fill->width() < 1.0f) << "the bar starts empty";
    // This frame had already drawn its button as Start when the click was noticed, so STOP can
    // only appear in the next one.
    EXPECT_EQ(ui.find("STOP Penwright"), nullptr);
    ui.frame();
    EXPECT_EQ(ui.find("Start Penwright"), nullptr);
    ASSERT_NE(ui.find("STOP Penwright"), nullptr) << "the countdown can be cancelled";
    EXPECT_TRUE(ui.shows("Press Esc to stop.")) << ui.screen_text();
}

// Beside STOP, the stop key's words for the desktop at hand, whole and inside
// the window at its smallest.
TEST_F(MainScreen, TheStopKeysWordsFitBesideStop) {
    // Hints of quite different lengths, from one that fits on a line to ones that have to wrap in
    // the narrow window.
    for (const char* hint :
         {"Press Esc to stop.", "Press Meta+Shift+F12 to stop.", "Esc stops it while an X11 program has the focus.",
          "Esc cannot reach Penwright here: use STOP or penwright --stop."}) {
        SCOPED_TRACE(hint);
        ui.set_stop_key_hint(hint);
        enter(RunPhase::Typing);
        ui.frames(2);
        EXPECT_TRUE(ui.shows(hint)) << ui.screen_text();
        const DrawnText& stop = shown("STOP Penwright");
        // The hint's lines: beside the button and the few under it.
        const float below = stop.box.max.y + 3.0f * ImGui::GetTextLineHeightWithSpacing();
        for (const DrawnText& t : ui.texts()) {
            // Only texts in a band around the button count: from one point above its top down to
            // three text lines below its bottom. The rest of the screen is passed over.
            if (t.box.min.y < stop.box.min.y - 1.0f || t.box.min.y > below) continue;
            // A wrapped hint is drawn in several pieces, so a text belongs to the hint when it
            // occurs somewhere inside it. Comparing with the whole hint would miss each wrapped
            // line.
            if (std::string(hint).find(t.text) == std::string::npos) continue;
            // The right edge of each piece is what matters: a piece that starts inside the window
            // could still run out of it.
            EXPECT_LE(t.box.max.x, WINDOW_SIZE) << t.text;
        }
    }
}

TEST_F(MainScreen, StopCancelsTheCountdown) {
    click("Start Penwright");
    // STOP is drawn only from the frame after the click on Start.
    ui.frame();
    click("STOP Penwright");
    EXPECT_TRUE(in(RunPhase::Stopped));
    // The phase is what the screen reads, while this flag is what a worker of the run can look at
    // from its own thread. Stopping has to set both.
    EXPECT_TRUE(s.runs.current->stop->load());
    ui.frame();
    EXPECT_EQ(ui.find_containing("Starting in:"), nullptr);
    EXPECT_NE(ui.find("Start Penwright"), nullptr);
    EXPECT_FALSE(ui.shows("Press Esc to stop."));
}

// The second click of a double click on STOP lands on Start, which has taken
// STOP's place: it starts nothing.
TEST_F(MainScreen, DoubleClickOnStopStartsNothing) {
    // enter() puts a run straight into the phase, so no countdown or request is needed to get
    // here.
    enter(RunPhase::Writing);
    ui.frame();
    // A copy, not a reference: the frames that follow draw the texts anew, and the old position is
    // still needed for the comparison below.
    const DrawnText stop = shown("STOP Penwright");
    ui.double_click(stop.box.centre());
    ui.frame();
    EXPECT_TRUE(in(RunPhase::Stopped)) << "no new countdown";
    // Run numbers count up, so a run started by the second click would show as number 2 even if it
    // had ended again by now.
    EXPECT_EQ(s.runs.current->number, 1u);
    const DrawnText& start = shown("Start Penwright");
    // Without this check the test could pass for the wrong reason: if Start were drawn elsewhere,
    // the second click would simply have missed it.
    EXPECT_NEAR(start.box.min.y, stop.box.min.y, 1.0f) << "Start sits where STOP was";

    // Half a second later Start works again.
    s.runs.current->stopped_at = std::chrono::steady_clock::now() - START_LOCK;
    // Moving `stopped_at` back by START_LOCK lets the lock run out at once, without the test
    // having to sleep.
    click("Start Penwright");
    EXPECT_TRUE(in(RunPhase::Countdown));
    // The second run gets the next number, which is how late results of the first can be told
    // apart from its own.
    EXPECT_EQ(s.runs.current->number, 2u);
}

TEST_F(MainScreen, WithoutAKeyStartSaysWhereToSetOne) {
    s.service.api_key.clear();
    click("Start Penwright");
    // The refusal comes before any run is made: there is no current run at all, rather than one
    // that failed.
    EXPECT_FALSE(s.runs.current);
    ui.frame();
    const DrawnText* message = ui.find_containing("No API key is set.");
    // The pointer is read below, so a missing message has to end the test here.
    ASSERT_NE(message, nullptr) << ui.screen_text();
    EXPECT_EQ(message->colour, colour_u32(RED));
    // The message has to name the place where a key can be entered, not just say that one is
    // missing.
    EXPECT_NE(message->text.find("Settings"), std::string::npos) << message->text;
    EXPECT_NE(ui.find("Start Penwright"), nullptr);
}

TEST_F(MainScreen, ShowsWhatTheRunIsDoing) {
    // One situation of a run, with texts that must be on the screen and texts that must not. The
    // hidden ones are mostly the words of neighbouring phases, so a screen that showed too much
    // would fail as well.
    struct Case {
        const char* name;
        RunPhase phase;
        StopKeyStatus stop_key;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    const char* const WAITING =
        "Click into the window you want the text in. Typing starts as soon as it has the focus.";
    const char* const FOCUS_LOST = "Paused: the window being typed into lost the focus. Click back into it to go on.";
    const char* const NO_ESC = "Esc cannot stop this run: another program holds the key. Use STOP.";
    // Waiting for a window already counts as typing, so the heading "Typing in progress..."
    // appears together with the request to click into a window. A lost focus has words of its own
    // and must not reuse that request.
    const Case cases[] = {
        {"writing",
         RunPhase::Writing,
         StopKeyStatus::Armed,
         {"Writing your text...", "Press Esc to stop."},
         {WAITING, NO_ESC, "Typing in progress..."}},
        {"waiting for a window",
         RunPhase::WaitingForWindow,
         StopKeyStatus::Armed,
         {WAITING, "Typing in progress..."},
         {"Writing your text...", FOCUS_LOST}},
        {"typing",
         RunPhase::Typing,
         StopKeyStatus::Armed,
         {"Typing in progress...", "Press Esc to stop."},
         {WAITING, FOCUS_LOST, "Writing your text..."}},
        {"focus lost", RunPhase::PausedFocusLost, StopKeyStatus::Armed, {FOCUS_LOST}, {WAITING}},
        {"modifier held",
         RunPhase::PausedModifierHeld,
         StopKeyStatus::Armed,
         {"Paused: a modifier key (Ctrl, Alt, Shift, AltGr or Super) is held. Let go of it to go on."},
         {FOCUS_LOST}},
        {"Esc held by another program", RunPhase::Typing, StopKeyStatus::Unavailable, {NO_ESC}, {"Press Esc to stop."}},
        {"stopped",
         RunPhase::Stopped,
         StopKeyStatus::Off,
         {"Start Penwright"},
         {"Typing in progress...", "Writing your text...", "STOP Penwright"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter(c.phase);
        // Set after enter(), so that the case's own stop key status is the one in force when the
        // frame is drawn.
        s.runs.stop_key = c.stop_key;
        ui.frame();
        for (const char* text : c.shown) EXPECT_TRUE(ui.shows(text)) << text << " in:\n" << ui.screen_text();
        for (const char* text : c.hidden) EXPECT_FALSE(ui.shows(text)) << text;
    }
    // The loop checks words only. This last round looks at the colour: a stop key that does not
    // work is shown as a problem, in red.
    enter(RunPhase::Typing);
    s.runs.stop_key = StopKeyStatus::Unavailable;
    ui.frame();
    const DrawnText* no_esc = ui.find_containing("Esc cannot stop");
    ASSERT_NE(no_esc, nullptr);
    EXPECT_EQ(no_esc->colour, colour_u32(RED));
}

// Until the next Start: success in green, an answer cut off plainly.
TEST_F(MainScreen, AFinishedRunSaysHowItEnded) {
    // enter() hands back the run, so the count that the message quotes can be set in the same
    // statement.
    enter(RunPhase::Done).typed_characters = 12;
    ui.frame();
    EXPECT_EQ(shown("Typed 12 characters. The whole text is on the clipboard.").colour, colour_u32(GREEN));

    // The same count of 12 as before, but here it must not be shown: a cut-off answer replaces the
    // success line instead of adding to it. The normal text colour marks it as neither a success
    // nor an error.
    enter(RunPhase::LengthLimit).typed_characters = 12;
    ui.frame();
    EXPECT_EQ(shown("The answer reached its length limit and may stop mid-sentence.").colour, text_colour());
    EXPECT_FALSE(ui.shows("Typed 12 characters."));

    click("Start Penwright");
    // The old outcome goes in the frame of the click itself, as no frame is drawn between the two
    // lines.
    EXPECT_FALSE(ui.shows("The answer reached its length limit and may stop mid-sentence."));
}

// On a Wayland desktop a row above the status says which way the keys go: in
// green where the desktop lets Penwright type, plainly where it does not. The
// X server's line below it then speaks only of the X11 programs.
TEST_F(MainScreen, AWaylandSessionSaysWhichWayTheKeysGo) {
    const struct {
        WayIn way;
        const char* row;
        ImU32 colour;
    } cases[] = {
        {WayIn::VirtualKeyboard,
         "Wayland desktop: Penwright types through the desktop's virtual keyboard, and into X11 programs through "
         "XTEST.",
         colour_u32(GREEN)},
        {WayIn::XwaylandOnly,
         "Wayland desktop: it lets no program type into its windows. Penwright can type only into X11 programs "
         "(XWayland).",
         colour_u32(RED)},
    };
    // The colour of the bullet on the row of `row`.
    const auto bullet_colour = [&](const DrawnText& row) -> std::optional<ImU32> {
        // Both the desktop row and the status row have a bullet, so the text alone does not tell
        // which is meant. The bullet whose top is within 2 points of the row's top is the right
        // one.
        const auto bullet = std::find_if(ui.texts().begin(), ui.texts().end(), [&](const DrawnText& t) {
            return t.text == "●" && std::abs(t.box.min.y - row.box.min.y) < 2.0f;
        });
        // A row without a bullet gives an empty result, which then fails the comparison with a
        // colour instead of reading past the list.
        if (bullet == ui.texts().end()) return std::nullopt;
        return bullet->colour;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Only the way in changes. The X server's own state stays ready, so the status below keeps
        // its green bullet even where the desktop's row is red.
        s.desktop.typing_route.way_in = c.way;
        ui.frame();
        EXPECT_TRUE(ui.shows(c.row)) << ui.screen_text();
        const DrawnText* note_start = ui.find_containing("Wayland desktop:");
        ASSERT_NE(note_start, nullptr);
        const DrawnText& note = *note_start;
        EXPECT_EQ(bullet_colour(note), c.colour);
        const DrawnText& status = shown("X11 programs: XTEST ready.");
        EXPECT_EQ(bullet_colour(status), colour_u32(GREEN));
        EXPECT_FALSE(ui.shows("Typing ready: the X server offers XTEST.")) << "the X11 session's line is not shown";
        // The row must end before the status begins, with half a point of room for rounding.
        EXPECT_LT(note.box.max.y, status.box.min.y + 0.5f) << "above the status";
        EXPECT_NEAR(status.box.max.y, 480.0f - ImGui::GetStyle().WindowPadding.y, 1.0f) << "still the last line";
    }
    // Now the X server's side fails as well. The reason stored here has to come through to the
    // screen, after the words that say what cannot be typed into.
    s.desktop.typing_route.system_keys = std::unexpected("the X display \":0\" has no XTEST extension");
    ui.frame();
    const DrawnText* no_xtest = ui.find_containing("X11 programs: Penwright cannot type into them: the X display");
    ASSERT_NE(no_xtest, nullptr) << ui.screen_text();
    EXPECT_EQ(bullet_colour(*no_xtest), colour_u32(RED));
    // An empty initialiser puts the success value back, so the X11 session below starts with a
    // working X server.
    s.desktop.typing_route.system_keys = {};
    s.desktop.typing_route.way_in = WayIn::SystemKeys;
    ui.frame();
    EXPECT_FALSE(ui.shows("Wayland desktop:")) << "an X11 session has no such row";
    EXPECT_TRUE(ui.shows("Typing ready: the X server offers XTEST.")) << ui.screen_text();
}

TEST_F(MainScreen, CountdownShowsTheRemainingTimeAndFillsTheBar) {
    // The remaining time is 3 seconds less the elapsed time, shown with one decimal: 3 - 0.57 =
    // 2.43 reads 2.4, 3 - 1.46 = 1.54 reads 1.5, and 3 - 2.88 = 0.12 reads 0.1. Each value lies a
    // little above the figure shown, so the few milliseconds before the frame is drawn do not
    // change it.
    const struct {
        std::chrono::milliseconds elapsed;
        const char* heading;
    } cases[] = {{570ms, "Starting in: 2.4 seconds"},
                 {1460ms, "Starting in: 1.5 seconds"},
                 {2880ms, "Starting in: 0.1 seconds"}};
    for (const auto& c : cases) {
        // Putting the start into the past sets the clock of the countdown without any waiting.
        enter(RunPhase::Countdown).started = std::chrono::steady_clock::now() - c.elapsed;
        ui.frame();
        EXPECT_NE(ui.find(c.heading), nullptr) << ui.screen_text();
        const auto fill = bar_fill();
        ASSERT_TRUE(fill) << c.heading;
        // The share of the 3 seconds that is over, times the full width: 0.57 / 3 = 0.19, so the
        // first case fills about a fifth of the bar.
        const float expected = std::chrono::duration<float>(c.elapsed).count() / 3.0f * content_width();
        // The tolerance is 5 percent of the width, which is 0.15 seconds of countdown and leaves
        // time for drawing the frame.
        EXPECT_NEAR(fill->width(), expected, 0.05f * content_width()) << c.heading;
        EXPECT_TRUE(in(RunPhase::Countdown));
    }
}

// A server that takes connections and never answers, so a generation stays
// under way for as long as a test needs.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one. A fixed port could clash with
        // another program or a test running alongside.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The order matters, and the chain ends at the first call that fails. bind() takes the
        // address, listen() opens it to clients, and getsockname() then writes the port the system
        // chose into `addr`. There is no accept(): the system completes the connection by itself,
        // so a client gets through and then waits for an answer.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            // A non-fatal failure, because the fatal assertions return from the function and
            // cannot be used in a constructor.
            ADD_FAILURE() << "no listening socket";
        }
        // The address holds the port in network byte order, while the URL needs the plain number.
        port_ = ntohs(addr.sin_port);
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer() {
        // -1 means that no socket was opened, so there is nothing to close.
        if (fd_ >= 0) ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Once the countdown has run out the generation starts: that frame still shows
// 0.0 and a full bar, the next one the STOP button.
TEST_F(MainScreen, EndOfCountdownStartsTheGeneration) {
    // Made before the environment variable that points at it, so on the way out the variable is
    // put back first and the socket closes last.
    SilentServer server;
    ScopedEnv base_url{"ANTHROPIC_BASE_URL", server.url()};
    // The variable has to be set before the restart, so that the fresh start finds it.
    restart();
    open(Screen::Main);

    // 3.5 seconds ago is half a second past the end, so the very first frame finds the countdown
    // over.
    start_countdown(s, std::chrono::steady_clock::now() - 3500ms);
    ui.frame();
    // The remaining time is held at zero: 3 - 3.5 would otherwise read -0.5.
    EXPECT_NE(ui.find("Starting in: 0.0 seconds"), nullptr) << ui.screen_text();
    const auto fill = bar_fill();
    ASSERT_TRUE(fill);
    EXPECT_NEAR(fill->width(), content_width(), 1.0f);
    // The phase has already moved on although this frame still drew the countdown, which is why
    // the next frame looks different without any further input.
    EXPECT_TRUE(in(RunPhase::Writing));
    // The generation belongs to the run that counted down; no new run is made for it.
    EXPECT_EQ(s.runs.current->number, 1u);

    ui.frame();
    EXPECT_EQ(ui.find_containing("Starting in:"), nullptr);
    EXPECT_FALSE(bar_fill());
    EXPECT_EQ(ui.find("Start Penwright"), nullptr);
    // The server never answers, so STOP has to work while the request is still open.
    click("STOP Penwright");
    EXPECT_TRUE(in(RunPhase::Stopped));
    ui.frame();
    EXPECT_NE(ui.find("Start Penwright"), nullptr);
}

// A generation that fails comes back as a red message under the button, and
// the Start button returns.
TEST_F(MainScreen, FailedGenerationShowsItsErrorInRed) {
    // Nothing is expected to listen on this local port, so the request fails without leaving the
    // machine.
    ScopedEnv base_url{"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"};
    restart();
    open(Screen::Main);
    start_countdown(s, std::chrono::steady_clock::now() - 3500ms);
    ui.frame();
    ASSERT_TRUE(in(RunPhase::Writing));

    // The failure comes from a worker and reaches the state while frames are drawn, so the loop
    // keeps drawing instead of sleeping. The 20 seconds only keep a hanging request from blocking
    // the test for good.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!s.error.text && std::chrono::steady_clock::now() < deadline) ui.frame();
    ASSERT_TRUE(s.error.text) << "the failed request never came back";
    // The error may have come in after its place in the last frame was drawn; one more frame is
    // sure to show it.
    ui.frame();
    EXPECT_TRUE(ui.shows(*s.error.text)) << ui.screen_text();
    const DrawnText* message = ui.find_containing("Request failed: ");
    ASSERT_NE(message, nullptr) << ui.screen_text();
    EXPECT_EQ(message->colour, colour_u32(RED));
    EXPECT_GT(message->box.min.y, shown("Start Penwright").box.max.y);
    EXPECT_EQ(ui.find("STOP Penwright"), nullptr);
    EXPECT_TRUE(in(RunPhase::Failed));
}

TEST_F(MainScreen, StopShowsWhileARunIsActiveAndEndsIt) {
    // The phases in which a run is still active, from the countdown to both kinds of pause. Start
    // must be hidden in each, and STOP must end each.
    for (const RunPhase phase : {RunPhase::Countdown, RunPhase::Writing, RunPhase::WaitingForWindow, RunPhase::Typing,
                                 RunPhase::PausedFocusLost, RunPhase::PausedModifierHeld}) {
        SCOPED_TRACE(static_cast<int>(phase));
        // With an answer in place the phases that show the text have something to draw, which must
        // not get in the way of STOP.
        enter(phase).answer = "Some text";
        // A leftover error of an earlier attempt, to see that stopping clears it from the state
        // and from the screen.
        s.error.text = "Request failed: earlier";
        ui.frame();
        EXPECT_EQ(ui.find("Start Penwright"), nullptr);
        click("STOP Penwright");
        EXPECT_TRUE(in(RunPhase::Stopped));
        EXPECT_TRUE(s.runs.current->stop->load());
        EXPECT_FALSE(s.error.text);
        ui.frame();
        EXPECT_NE(ui.find("Start Penwright"), nullptr);
        EXPECT_EQ(ui.find("Typing in progress..."), nullptr);
        EXPECT_FALSE(ui.shows("Request failed"));
    }
}

TEST_F(MainScreen, TypingViewShowsProgressAndTheWholeText) {
    // A reference to the current run, so that the changes below act on what the next frame draws.
    penwright::Run& run = enter(RunPhase::Typing);
    run.received_characters = 10;
    run.typed_characters = 5;
    ui.frame();
    EXPECT_NE(ui.find("Typing in progress..."), nullptr);
    EXPECT_GT(shown("Typing in progress...").font_size, shown("STOP Penwright").font_size);
    ASSERT_TRUE(bar_fill());
    // 5 of 10 received characters are typed, so the bar is half full.
    EXPECT_NEAR(bar_fill()->width(), content_width() / 2.0f, 1.0f);
    // The label depends on there being a text: with an empty answer it is left out, even though
    // typing is under way.
    EXPECT_EQ(ui.find("Text being typed:"), nullptr) << "no text yet";

    run.answer = "Dear Sir or Madam, I am writing to apply for the position advertised.";
    s.error.text = "Something earlier";
    ui.frame();
    EXPECT_NE(ui.find("Text being typed:"), nullptr);
    EXPECT_TRUE(ui.shows(run.answer)) << ui.screen_text();
    // An error has its place below the text being typed, so it does not push that text down.
    EXPECT_GT(shown("Something earlier").box.min.y, shown("Text being typed:").box.min.y);
    EXPECT_EQ(shown("Something earlier").colour, colour_u32(RED));

    // A long text scrolls inside an area of at most 100 points.
    run.answer.clear();
    // Twenty lines are more than the area can hold. The first is drawn, while the last lies
    // outside the visible part and so is not found.
    for (int i = 1; i <= 20; ++i) run.answer += "line " + std::to_string(i) + "\n";
    ui.frame();
    EXPECT_NE(ui.find("line 1"), nullptr);
    EXPECT_EQ(ui.find("line 20"), nullptr);
    // The distance from the label to the error stands for the height of the area, which cannot be
    // read directly. It includes the item spacing above and below, hence the two spacings in the
    // limit.
    const float area = shown("Something earlier").box.min.y - shown("Text being typed:").box.max.y;
    EXPECT_LE(area, 100.0f + 2.0f * ImGui::GetStyle().ItemSpacing.y + 0.5f);

    run.typed_characters = 17;  // the worker may be a piece ahead of the screen
    ui.frames(3);
    // 17 of 10 characters would be a share of 1.7, and the fill would run past the bar. The share
    // is cut to 1, so the bar is just full.
    EXPECT_NEAR(bar_fill()->width(), content_width(), 1.0f) << "progress is held within 0..1";
}

}  // namespace
}  // namespace penwright::testing
