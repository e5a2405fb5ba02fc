// The welcome screen as a first start shows it, what it says about typing on
// X11, and where Continue leads.
#include <cstdlib>
#include <string>

#include "screen_fixture.hpp"

namespace penwright::testing {
namespace {

// Checks the welcome screen's wording, colours and layout, and which screen Continue leads to.
// WelcomeScreen covers a session where typing is ready; CannotType covers one where it is not,
// with its own driver and AppState. A test prepares files or state, runs a frame and reads what
// was drawn; after a file changes, restart() has to come before the frame so that the state takes
// it up. Both fixtures share the expected steps, one to show that they are absent and the other
// that they appear in order.
constexpr const char* HOW_X11_TYPES =
    "Before we begin: Penwright types by sending keystrokes through the X server's XTEST extension. Nothing has "
    "to be granted; the X server only has to offer XTEST.";
// Kept in the order in which they stand on the screen. The first 12 characters of each, such as
// "2. Use an X ", must stay distinct, because the CannotType test finds a step's first line by
// them.
constexpr const char* X11_STEPS[] = {
    "1. Start Penwright in an X11 session, or with DISPLAY naming a running X server.",
    "2. Use an X server that offers the XTEST extension (Xorg, Xvfb and XWayland do).",
    "3. Click 'Check Again'; after changing DISPLAY, restart Penwright.",
};

class WelcomeScreen : public ScreenTest {};

TEST_F(WelcomeScreen, FirstStartSaysWhatTypingNeedsAndThatItIsThere) {
    ASSERT_EQ(s.flow.screen, Screen::Welcome);
    ui.frame();

    const DrawnText& title = shown("Welcome to Penwright!");
    EXPECT_GT(title.font_size, shown("Continue").font_size) << "headings use the larger font";
    EXPECT_TRUE(ui.shows(HOW_X11_TYPES)) << ui.screen_text();
    EXPECT_EQ(shown("●").colour, colour_u32(GREEN));
    const DrawnText& status = shown("Typing ready: the X server offers XTEST. You may continue.");
    EXPECT_EQ(status.colour, text_colour());
    // The dot and the sentence are separate runs, so equal tops are what shows that they share a
    // line. Only the dot carries the status colour; the sentence keeps the normal one.
    EXPECT_FLOAT_EQ(shown("●").box.min.y, status.box.min.y);
    for (const char* step : X11_STEPS) EXPECT_FALSE(ui.shows(step)) << "nothing to fix: " << step;
    EXPECT_EQ(ui.find_containing("System Settings"), nullptr) << "X11 has no settings page to open";
    // The first letter is left off so that both "Permission" and "permission" would be caught.
    EXPECT_EQ(ui.find_containing("ermission"), nullptr) << "there is nothing to grant";

    // Check Again above Continue, which is enabled.
    EXPECT_LT(shown("Check Again").box.min.y, shown("Continue").box.min.y);
    // A disabled button is drawn with dimmed text, so the full text colour is the sign that
    // Continue can be clicked.
    EXPECT_EQ(shown("Continue").colour, text_colour());
}

TEST_F(WelcomeScreen, CheckAgainKeepsTheScreenWhileTypingIsReady) {
    ui.frame();
    const std::string before = ui.screen_text();
    click("Check Again");
    ui.frame();
    // Compares texts and line order only, so the mouse now resting on the button makes no
    // difference.
    EXPECT_EQ(ui.screen_text(), before);
    EXPECT_TRUE(s.desktop.typing_route.system_keys);
    EXPECT_EQ(s.flow.screen, Screen::Welcome);
}

TEST_F(WelcomeScreen, AWaylandSessionSaysWhereTypingReaches) {
    // Set directly in the state before the first frame, so the test needs no Wayland session; the
    // rest of the route stays as the check found it, with XTEST ready.
    s.desktop.typing_route.way_in = WayIn::XwaylandOnly;
    ui.frame();
    EXPECT_TRUE(
        ui.shows("Wayland desktop: it lets no program type into its windows. Penwright can type only into "
                 "X11 programs (XWayland)."));
    const DrawnText& note = *ui.find_containing("Wayland desktop:");
    const DrawnText& x11 = shown("X11 programs: XTEST ready. You may continue.");
    EXPECT_LT(note.box.max.y, x11.box.min.y) << "the desktop's way first, then what X11 programs get";
    EXPECT_LT(x11.box.max.y, shown("Continue").box.min.y);
    EXPECT_FALSE(ui.shows("Typing ready: the X server offers XTEST. You may continue."));
}

// Continue writes the marker and goes to the profile set-up unless the loaded
// profile is already complete.
TEST_F(WelcomeScreen, ContinueLeadsOnByTheLoadedProfile) {
    struct Case {
        const char* name;
        UserProfile profile;
        Screen expected;
    };
    // Fifty words is the boundary: 49 still leads to the set-up and 50 to the main screen. The
    // last case has enough words but no last name, so the word count alone does not make a profile
    // complete.
    const Case cases[] = {
        {"empty profile", {}, Screen::ProfileSetup},
        {"49 words", profile("Ada", "Byron", words(49)), Screen::ProfileSetup},
        {"50 words", profile("Ada", "Byron", words(50)), Screen::Main},
        {"50 words, no last name", profile("Ada", "", words(50)), Screen::ProfileSetup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round's Continue wrote the marker, and with it in place restart() would go
        // straight to the main screen.
        std::filesystem::remove(marker_file());
        ASSERT_TRUE(save_profile(c.profile));
        restart();
        ASSERT_EQ(s.flow.screen, Screen::Welcome);
        ui.frame();
        click("Continue");
        // No extra frame is needed, because a click ends with the frame that acted on it.
        EXPECT_EQ(s.flow.screen, c.expected);
        EXPECT_TRUE(std::filesystem::is_regular_file(marker_file()));
        EXPECT_FALSE(s.error.text);
        restart();
        // Holds for the incomplete profiles too: once the marker exists, a start no longer looks
        // at whether the set-up was finished.
        EXPECT_EQ(s.flow.screen, Screen::Main) << "the next start skips the onboarding";
    }
}

TEST_F(WelcomeScreen, LoadedProfileShowsInTheSetUpBoxes) {
    // One word short of complete, so that Continue stops at the set-up screen instead of passing
    // it by.
    UserProfile loaded = profile("Ada", "Byron", words(49));
    loaded.dob = "1815-12-10";
    loaded.gender = Gender::Female;
    ASSERT_TRUE(save_profile(loaded));
    restart();
    ui.frame();
    click("Continue");
    ui.frame();
    ASSERT_EQ(s.flow.screen, Screen::ProfileSetup);
    for (const char* text : {"Ada", "Byron", "1815-12-10", "Female"}) EXPECT_TRUE(ui.find(text)) << text;
    // Only the opening words are looked for, so the check does not depend on how many of the 49
    // fit in the box.
    EXPECT_TRUE(ui.shows("w1 w2 w3 w4 w5")) << ui.screen_text();
}

// The marker cannot be written: the user sees why, in red under Continue, in the
// frame of the click; a later Continue that succeeds moves on without it.
TEST_F(WelcomeScreen, FailedMarkerShowsWhyUnderContinue) {
    ui.frame();
    block(marker_file());
    click("Continue");

    EXPECT_EQ(s.flow.screen, Screen::Welcome);
    ASSERT_TRUE(s.error.text);
    const std::string message = *s.error.text;
    // The reason in the middle comes from the system, so only the fixed start and the "(os error
    // N)" ending are checked.
    EXPECT_TRUE(message.starts_with("Failed to save settings: ")) << message;
    EXPECT_TRUE(message.ends_with(")") && message.find(" (os error ") != std::string::npos) << message;
    const DrawnText& shown_message = shown(message);
    EXPECT_EQ(shown_message.colour, colour_u32(RED));
    EXPECT_GT(shown_message.box.min.y, shown("Continue").box.max.y);
    ui.frame();
    EXPECT_TRUE(ui.shows(message)) << "it stays while the screen does";

    unblock(marker_file());
    click("Continue");
    EXPECT_EQ(s.flow.screen, Screen::ProfileSetup);
    EXPECT_FALSE(s.error.text) << "the failure is over";
    // Draws the new screen afresh, since the frame of the click may still have drawn the welcome
    // screen.
    ui.frame();
    EXPECT_EQ(ui.find_containing("Failed to"), nullptr) << ui.screen_text();
}

// Run where keystrokes cannot be sent: without an X display, and on an X server
// without the XTEST extension (tests/app/CMakeLists.txt starts both).
class CannotType : public ::testing::Test {
protected:
    // Skips unless the variable is set, because where typing works every expectation here would
    // fail. A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (std::getenv("PENWRIGHT_EXPECT_NO_TYPING") == nullptr)
            GTEST_SKIP() << "needs a session without DISPLAY or without XTEST";
        ui.show(s);
    }

    // The reason the check gives, as the status line ends with it.
    static std::string reason() {
        // An unset DISPLAY and an empty one give the same reason. Any other value is quoted: ":99"
        // gives: the X display ":99" has no XTEST extension.
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') return "no X display is set (DISPLAY is empty)";
        return std::string("the X display \"") + display + "\" has no XTEST extension";
    }

    // The order of these members matters: the folder comes first, then the variables that name it,
    // and AppState::create() last, so that the state is made with the scratch folder as its
    // configuration home.
    ScratchFolder temp;
    ScopedEnv xdg{"XDG_CONFIG_HOME", temp.path().string()};
    ScopedEnv home{"HOME", (temp.path() / "home").string()};
    UiDriver ui;
    AppState s = AppState::create();
};

TEST_F(CannotType, WelcomeSaysWhyAndWhatToDoAndContinueDoesNothing) {
    ui.frame();
    const std::string status = "Penwright cannot type: " + reason() + ".";
    EXPECT_TRUE(ui.shows(status)) << ui.screen_text();
    ASSERT_NE(ui.find_containing("Penwright cannot type: "), nullptr);
    EXPECT_EQ(ui.find_containing("Penwright cannot type: ")->colour, style_colour(ImGuiCol_Text));
    EXPECT_EQ(ui.find("●")->colour, colour_u32(RED));
    float previous_y = ui.find_containing("Penwright cannot type: ")->box.min.y;
    for (const char* step : X11_STEPS) {
        ASSERT_TRUE(ui.shows(step)) << step << "\n" << ui.screen_text();
        // A step may wrap, so only its beginning is sure to lie within one run.
        const DrawnText* line = ui.find_containing(std::string_view(step).substr(0, 12));
        ASSERT_NE(line, nullptr) << step;
        EXPECT_GT(line->box.min.y, previous_y) << step;
        previous_y = line->box.min.y;
    }

    const DrawnText* button = ui.find("Continue");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->colour, dimmed_text_colour()) << "Continue is dimmed";
    // Clicks the dimmed button all the same; the screen must stay and no marker may be written.
    ui.click(button->box.centre());
    ui.frame();
    EXPECT_EQ(s.flow.screen, Screen::Welcome);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "Penwright" / ".first_run_complete"));

    ASSERT_TRUE(ui.click_text("Check Again"));
    // Has to stop the test on failure, because error() may be read only when there is no value.
    ASSERT_FALSE(s.desktop.typing_route.system_keys);
    EXPECT_EQ(s.desktop.typing_route.system_keys.error(), reason());
    EXPECT_TRUE(ui.shows(status));
}

TEST_F(CannotType, MainScreenStatusLineSaysWhy) {
    // Set directly, since Continue does not lead here while typing is impossible.
    s.flow.screen = Screen::Main;
    ui.frame();
    const DrawnText* status = ui.find_containing("Penwright cannot type: ");
    ASSERT_NE(status, nullptr) << ui.screen_text();
    EXPECT_TRUE(ui.shows("Penwright cannot type: " + reason() + ".")) << ui.screen_text();
    EXPECT_EQ(status->colour, style_colour(ImGuiCol_Text));
    EXPECT_EQ(ui.find("●")->colour, colour_u32(RED));
    EXPECT_EQ(ui.find_containing("Typing ready"), nullptr);
}

}  // namespace
}  // namespace penwright::testing
