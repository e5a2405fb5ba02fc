// The settings screen: editing the profile, the typing speed, saving and leaving.
#include "profile/profile_file.hpp"
#include "screen_fixture.hpp"

namespace penwright::testing {
namespace {

// Drives the settings screen through the headless driver: a test changes the shared state or sends
// mouse and key input, draws frames, and then checks the drawn texts, the state or the profile
// file. The screen edits s.profile in place, so Save has only to write it out, while Back leaves
// without writing. Drawn texts come from the latest frame, so a change made directly in the state
// needs a ui.frame() before it can be found.
constexpr const char* WRITING_STYLE_HINT = "Enter a few sentences in your writing style...";

class SettingsScreen : public ScreenTest {
protected:
    // Enters by clicking on the main screen instead of setting the screen, so the way in is tested
    // too. The base SetUp comes first because it gives the driver its state. A fatal failure here
    // keeps the test body from running.
    void SetUp() override {
        ScreenTest::SetUp();
        open(Screen::Main);
        click("Settings");
        ui.frame();
        ASSERT_EQ(s.flow.screen, Screen::Settings);
    }
};

TEST_F(SettingsScreen, ShowsTheProfileFieldsInOrder) {
    EXPECT_GT(shown("Settings").font_size, shown("Save").font_size);
    const char* in_order[] = {"Edit your AI profile and extra info:",
                              "Gender:",
                              "Writing Style (sample sentences):",
                              WRITING_STYLE_HINT,
                              "Extra info for Claude (50+ words, the more the better!):",
                              "Typing Speed:",
                              "Save",
                              "Back"};
    // Each text must begin strictly lower than the one before it, so two of them on one row would
    // fail as well.
    float previous_y = 0.0f;
    for (const char* text : in_order) {
        ASSERT_NE(ui.find(text), nullptr) << text << " in:\n" << ui.screen_text();
        EXPECT_GT(shown(text).box.min.y, previous_y) << text;
        previous_y = shown(text).box.min.y;
    }
    // Both names share a row that fits the window.
    EXPECT_FLOAT_EQ(shown("First Name:").box.min.y, shown("Last Name:").box.min.y);
    EXPECT_EQ(shown(WRITING_STYLE_HINT).colour, style_colour(ImGuiCol_TextDisabled));
    // No step of the test chose a gender or a speed: Male and 60 are what a start with an empty
    // data folder gives.
    EXPECT_EQ(shown("Male").box.min.y, shown("Gender:").box.min.y);
    EXPECT_NE(ui.find("60 WPM"), nullptr);
    EXPECT_NE(ui.find("60"), nullptr) << "the slider's value";
    EXPECT_NE(ui.find("WPM"), nullptr) << "the slider's text";
}

TEST_F(SettingsScreen, NamesInOtherScriptsShowAsThemselves) {
    s.profile.first_name = "Жанна";
    s.profile.last_name = "Παπαδοπούλου";
    ui.frame();
    EXPECT_NE(ui.find("Жанна"), nullptr) << ui.screen_text();
    EXPECT_NE(ui.find("Παπαδοπούλου"), nullptr) << ui.screen_text();
}

// Drawing the screen corrects the profile itself, not just the text: 10 becomes 15 and 250 becomes
// 200, while the ends 15 and 200 stay as they are.
TEST_F(SettingsScreen, TypingSpeedOutsideTheRangeIsPulledInWhenShown) {
    const struct {
        std::uint32_t loaded;
        std::uint32_t shown;
    } cases[] = {{10, 15}, {0, 15}, {15, 15}, {60, 60}, {200, 200}, {250, 200}};
    for (const auto& c : cases) {
        s.profile.typing_speed_wpm = c.loaded;
        ui.frame();
        EXPECT_EQ(s.profile.typing_speed_wpm, c.shown) << c.loaded;
        EXPECT_NE(ui.find(std::to_string(c.shown) + " WPM"), nullptr) << c.loaded;
    }
}

TEST_F(SettingsScreen, ClampedSpeedIsWhatSaveStores) {
    UserProfile slow = profile("Ada", "Byron");
    slow.typing_speed_wpm = 10;
    ASSERT_TRUE(save_profile(slow));
    // The new state is assigned into the same s that the driver was given in SetUp, so it does not
    // have to be shown again.
    restart();
    open(Screen::Settings);
    click("Save");
    EXPECT_EQ(parse_profile(read_bytes(profile_file()))->typing_speed_wpm, 15u);
}

TEST_F(SettingsScreen, DraggingTheSliderSetsTheSpeedWithinTheRange) {
    // Copies: each frame draws the texts anew.
    const DrawnText value = shown("60");
    const DrawnText wpm = shown("WPM");
    // From the slider's value towards its left end and beyond.
    ui.move_mouse(value.box.centre());
    // The button is set by hand because the mouse has to travel between press and release, which a
    // plain click does not allow.
    ui.io().MouseDown[ImGuiMouseButton_Left] = true;
    ui.frame();
    // The left edge of the window lies beyond the slider, so the value has to stop at 15.
    ui.move_mouse(ImVec2(0.0f, value.box.centre().y));
    ui.io().MouseDown[ImGuiMouseButton_Left] = false;
    ui.frame();
    EXPECT_EQ(s.profile.typing_speed_wpm, 15u);
    EXPECT_NE(ui.find("15 WPM"), nullptr);

    // Just left of the slider's text is near its right end but not exactly on it, hence a band of
    // 190 to 200 below instead of one value.
    ui.move_mouse(ImVec2(wpm.box.min.x - 12.0f, wpm.box.centre().y));
    ui.io().MouseDown[ImGuiMouseButton_Left] = true;
    ui.frame();
    ui.io().MouseDown[ImGuiMouseButton_Left] = false;
    ui.frame();
    EXPECT_GE(s.profile.typing_speed_wpm, 190u);
    EXPECT_LE(s.profile.typing_speed_wpm, 200u);
}

TEST_F(SettingsScreen, SaveWritesClearsTheMessageAndReturns) {
    // Left over from an earlier failure; a save that succeeds has to clear it.
    s.error.text = "Request failed: earlier";
    s.profile.last_name = "Lovelace";
    click("Save");
    EXPECT_EQ(s.flow.screen, Screen::Main);
    EXPECT_FALSE(s.flow.return_screen);
    EXPECT_FALSE(s.error.text);
    EXPECT_EQ(read_bytes(profile_file()), serialize_profile(s.profile));
}

TEST_F(SettingsScreen, FailedSaveShowsTheMessageUnderTheButtonsAndBackKeepsIt) {
    // A folder in the file's place makes the write fail whatever rights the test runs with.
    block(profile_file());
    click("Save");
    EXPECT_EQ(s.flow.screen, Screen::Settings);
    ASSERT_TRUE(s.error.text);
    // A copy, to check that leaving by Back neither clears nor changes the message.
    const std::string message = *s.error.text;
    EXPECT_TRUE(message.starts_with("Failed to save profile: ")) << message;
    EXPECT_NE(message.find(" (os error "), std::string::npos) << message;
    // Shown in the frame of the click, under Save and Back.
    const DrawnText& shown_message = shown(message);
    EXPECT_EQ(shown_message.colour, colour_u32(RED));
    EXPECT_GT(shown_message.box.min.y, shown("Back").box.max.y);

    click("Back");
    EXPECT_EQ(s.flow.screen, Screen::Main);
    EXPECT_EQ(s.error.text, message);
    // The message belongs to the state, not to one screen, so the main screen shows it in red too.
    ui.frame();
    EXPECT_EQ(shown(message).colour, colour_u32(RED));
}

TEST_F(SettingsScreen, BackKeepsTheEditsInMemoryOnly) {
    ASSERT_TRUE(save_profile(profile("Old", "Name")));
    restart();
    open(Screen::Settings);
    const DrawnText& label = shown("First Name:");
    // The input field has no text of its own to aim at, so the click goes 30 pixels to the right
    // of its label. Ctrl+A then selects the old name, and typing replaces it.
    ui.click(ImVec2(label.box.max.x + 30.0f, label.box.centre().y));
    ui.press(ImGuiKey_A, /*ctrl=*/true);
    ui.type("New");
    EXPECT_EQ(s.profile.first_name, "New");
    click("Back");
    EXPECT_EQ(s.flow.screen, Screen::Main);
    EXPECT_EQ(s.profile.first_name, "New");
    EXPECT_EQ(parse_profile(read_bytes(profile_file()))->first_name, "Old");
}

TEST_F(SettingsScreen, EmptiedWritingStyleBringsBackItsHint) {
    s.profile.writing_style = "Short.";
    ui.frame();
    EXPECT_EQ(ui.find(WRITING_STYLE_HINT), nullptr);
    // The text itself is the target: clicking it puts the cursor in the field, so that the keys
    // below empty it.
    click("Short.");
    ui.press(ImGuiKey_A, /*ctrl=*/true);
    ui.press(ImGuiKey_Backspace);
    EXPECT_EQ(s.profile.writing_style, "");
    ui.frame();
    EXPECT_NE(ui.find(WRITING_STYLE_HINT), nullptr);
}

TEST_F(SettingsScreen, GenderPickedInTheComboIsSaved) {
    click("Male");
    // Draws the opened list, so that its entries can be found and clicked.
    ui.frame();
    click("Nonbinary");
    ui.frame();
    // Being level with the label tells the closed box apart from an entry in the list.
    EXPECT_EQ(shown("Nonbinary").box.min.y, shown("Gender:").box.min.y) << "shown on the closed box";
    click("Save");
    EXPECT_EQ(parse_profile(read_bytes(profile_file()))->gender, Gender::Nonbinary);
}

}  // namespace
}  // namespace penwright::testing
