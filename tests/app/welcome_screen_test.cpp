// The welcome screen as a first start shows it, and where Continue leads.
#include <memory>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "common/log.hpp"
#include "screen_fixture.hpp"

namespace penwright::testing {
namespace {

class WelcomeScreen : public ScreenTest {};

TEST_F(WelcomeScreen, FirstStartShowsTheGrantedPermissionAndItsButtons) {
    ASSERT_EQ(s.screen, Screen::Welcome);
    ui.frame();

    const DrawnText& title = shown("Welcome to Penwright!");
    EXPECT_GT(title.font_size, shown("Continue").font_size) << "headings use the larger font";
    for (const char* text :
         {"Before we begin, Penwright needs Accessibility permissions to simulate keyboard input.",
          "1. Click 'Open System Settings' below.", "2. Find Penwright in the list and enable the toggle.",
          "3. After granting permission, please fully quit and relaunch Penwright."}) {
        EXPECT_TRUE(ui.shows(text)) << text;
    }
    EXPECT_EQ(shown("●").colour, colour_u32(GREEN));
    EXPECT_EQ(shown("Accessibility permission granted. You may continue.").colour, text_colour());
    EXPECT_EQ(shown("Continue").colour, text_colour()) << "Continue is enabled";

    // The three buttons stand one under the other.
    const float open_y = shown("Open System Settings").box.min.y;
    const float check_y = shown("Check Again").box.min.y;
    const float continue_y = shown("Continue").box.min.y;
    EXPECT_LT(open_y, check_y);
    EXPECT_LT(check_y, continue_y);
    EXPECT_FLOAT_EQ(check_y - open_y, continue_y - check_y);
}

TEST_F(WelcomeScreen, OpenSystemSettingsAndCheckAgainChangeNothingVisible) {
    ui.frame();
    const std::string before = ui.screen_text();
    click("Open System Settings");
    ui.frame();
    EXPECT_EQ(ui.screen_text(), before);
    click("Check Again");
    ui.frame();
    EXPECT_EQ(ui.screen_text(), before);
    EXPECT_EQ(s.screen, Screen::Welcome);
    EXPECT_FALSE(s.error_message);
}

// Continue writes the marker and goes to the profile set-up unless the loaded
// profile is already complete.
TEST_F(WelcomeScreen, ContinueLeadsOnByTheLoadedProfile) {
    struct Case {
        const char* name;
        UserProfile profile;
        Screen expected;
    };
    const Case cases[] = {
        {"empty profile", {}, Screen::ProfileSetup},
        {"49 words", profile("Ada", "Byron", words(49)), Screen::ProfileSetup},
        {"50 words", profile("Ada", "Byron", words(50)), Screen::Main},
        {"50 words, no last name", profile("Ada", "", words(50)), Screen::ProfileSetup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker_file());
        ASSERT_TRUE(save_profile(c.profile));
        restart();
        ASSERT_EQ(s.screen, Screen::Welcome);
        ui.frame();
        click("Continue");
        EXPECT_EQ(s.screen, c.expected);
        EXPECT_TRUE(std::filesystem::is_regular_file(marker_file()));
        EXPECT_FALSE(s.error_message);
        restart();
        EXPECT_EQ(s.screen, Screen::Main) << "the next start skips the onboarding";
    }
}

TEST_F(WelcomeScreen, LoadedProfileShowsInTheSetUpBoxes) {
    UserProfile loaded = profile("Ada", "Byron", words(49));
    loaded.dob = "1815-12-10";
    loaded.gender = Gender::Female;
    ASSERT_TRUE(save_profile(loaded));
    restart();
    ui.frame();
    click("Continue");
    ui.frame();
    ASSERT_EQ(s.screen, Screen::ProfileSetup);
    for (const char* text : {"Ada", "Byron", "1815-12-10", "Female"}) EXPECT_TRUE(ui.find(text)) << text;
    EXPECT_TRUE(ui.shows("w1 w2 w3 w4 w5")) << ui.screen_text();
}

TEST_F(WelcomeScreen, FailedMarkerKeepsTheScreenAndReportsOnTheMainScreenLater) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    sink->set_pattern("%v");
    log().sinks().push_back(sink);
    const auto level = log().level();
    log().set_level(spdlog::level::err);

    ui.frame();
    block(marker_file());
    click("Continue");
    log().set_level(level);
    log().sinks().pop_back();

    EXPECT_EQ(s.screen, Screen::Welcome);
    ASSERT_TRUE(s.error_message);
    const std::string& message = *s.error_message;
    EXPECT_TRUE(message.starts_with("Failed to save settings: ")) << message;
    EXPECT_TRUE(message.ends_with(")") && message.find(" (os error ") != std::string::npos) << message;
    const std::string error_text = message.substr(std::string("Failed to save settings: ").size());
    const std::vector<std::string> records = sink->last_formatted();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].substr(0, records[0].find_last_not_of("\r\n") + 1),
              "Failed to create first run flag: " + error_text);
    ui.frame();
    EXPECT_FALSE(ui.shows("Failed to")) << "the welcome screen does not show the message";

    unblock(marker_file());
    click("Continue");
    EXPECT_EQ(s.screen, Screen::ProfileSetup);
    EXPECT_EQ(s.error_message, message) << "a later success leaves the message set";
    s.screen = Screen::Main;
    ui.frame();
    EXPECT_TRUE(ui.shows(message));
    ASSERT_NE(ui.find_containing("Failed to save settings: "), nullptr);
    EXPECT_EQ(ui.find_containing("Failed to save settings: ")->colour, colour_u32(RED));
}

// Run without an X display, where keystrokes cannot be sent.
TEST(WithoutDisplay, WelcomeShowsTheMissingPermissionAndContinueDoesNothing) {
    if (std::getenv("DISPLAY") != nullptr) GTEST_SKIP() << "needs a session without DISPLAY";
    ScratchFolder temp;
    ScopedEnv xdg{"XDG_CONFIG_HOME", temp.path().string()};
    UiDriver ui;
    AppState s = AppState::create();
    ui.show(s);
    ui.frame();

    ASSERT_NE(ui.find("●"), nullptr);
    EXPECT_EQ(ui.find("●")->colour, colour_u32(RED));
    EXPECT_TRUE(ui.shows("Accessibility permission missing! Grant permission and relaunch.")) << ui.screen_text();
    ASSERT_NE(ui.find_containing("Accessibility permission missing!"), nullptr);
    EXPECT_EQ(ui.find_containing("Accessibility permission missing!")->colour, style_colour(ImGuiCol_Text));
    const DrawnText* button = ui.find("Continue");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->colour, dimmed_text_colour()) << "Continue is dimmed";

    ui.click(button->box.centre());
    ui.frame();
    EXPECT_EQ(s.screen, Screen::Welcome);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "Penwright" / ".first_run_complete"));

    ASSERT_TRUE(ui.click_text("Check Again"));
    EXPECT_FALSE(s.permission_granted);
}

TEST(WithoutDisplay, MainScreenStatusLineShowsTheMissingPermission) {
    if (std::getenv("DISPLAY") != nullptr) GTEST_SKIP() << "needs a session without DISPLAY";
    ScratchFolder temp;
    ScopedEnv xdg{"XDG_CONFIG_HOME", temp.path().string()};
    UiDriver ui;
    AppState s = AppState::create();
    s.screen = Screen::Main;
    ui.show(s);
    ui.frame();
    ASSERT_NE(ui.find("Accessibility permission missing!"), nullptr);
    EXPECT_EQ(ui.find("Accessibility permission missing!")->colour, style_colour(ImGuiCol_Text));
    EXPECT_EQ(ui.find("●")->colour, colour_u32(RED));
}

}  // namespace
}  // namespace penwright::testing
