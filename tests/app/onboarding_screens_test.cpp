// The profile set-up and usage screens of the onboarding.
#include "profile/profile_file.hpp"
#include "screen_fixture.hpp"

namespace penwright::testing {
namespace {

// The hint is checked as a whole, so a shortened or clipped text would fail.
constexpr const char* EXTRA_INFO_HINT =
    "Tell Claude about yourself, your interests, goals, background, or anything else you want it to "
    "remember. The more detail, the better!";

// Opens the profile form for each test. The texts typed there go into `s.profile`, and Save and
// Continue writes that profile to the file before moving on.
class ProfileSetupScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        open(Screen::ProfileSetup);
    }
};

TEST_F(ProfileSetupScreen, ShowsItsLabelsHintsAndTheDefaultGender) {
    EXPECT_TRUE(ui.shows("Welcome to Penwright! Please set up your profile."));
    for (const char* text : {"First Name:", "Last Name:", "Date of Birth:", "Gender", "Male", "Save and Continue"}) {
        EXPECT_NE(ui.find(text), nullptr) << text;
    }
    EXPECT_TRUE(ui.shows("Please provide three sentences in your writing style:"));
    EXPECT_TRUE(ui.shows("Extra info for Claude (50+ words, the more the better!):"));
    EXPECT_EQ(shown("Enter your writing sample here...").colour, style_colour(ImGuiCol_TextDisabled));
    EXPECT_TRUE(ui.shows(EXTRA_INFO_HINT));
}

TEST_F(ProfileSetupScreen, TypedTextGoesIntoTheProfileByteForByte) {
    // Text outside the Basic Multilingual Plane must survive the text box: a
    // 16-bit character type would turn the emoji into U+FFFD.
    click("Enter your writing sample here...");
    // Characters of one to four bytes in UTF-8, with a tab among them, since bytes can be lost at
    // each of these lengths.
    ui.type("Héllo wörld 😀 Ж Ω\t✓");
    EXPECT_EQ(s.profile.writing_style, "Héllo wörld 😀 Ж Ω\t✓");
    ui.frame();
    // Only the part before the tab is looked for, so the check does not depend on how a tab is
    // drawn.
    EXPECT_TRUE(ui.shows("Héllo wörld 😀 Ж Ω")) << ui.screen_text();
    EXPECT_EQ(ui.find("Enter your writing sample here..."), nullptr) << "the hint goes with the first character";
}

TEST_F(ProfileSetupScreen, EditingALoadedEmojiKeepsIt) {
    // The font has no glyph for this one: it shows as U+FFFD but stays itself.
    s.profile.extra_info = "I like 🎉 parties";
    ui.frame();
    // The click has to use the text as drawn, with the replacement character, while the profile
    // still holds the real emoji.
    click("I like \uFFFD parties");
    // The click may have put the cursor in the middle of the text; End makes sure that the new
    // characters are added after it.
    ui.press(ImGuiKey_End);
    ui.type(" 🎈!");
    EXPECT_EQ(s.profile.extra_info, "I like 🎉 parties 🎈!");
}

TEST_F(ProfileSetupScreen, ChosenGenderShowsOnTheComboFromTheNextFrame) {
    click("Male");
    ui.frame();  // the list opens
    click("Nonbinary");
    // The choice is in the profile as soon as it is clicked; the closed combo shows it one frame
    // later.
    EXPECT_EQ(s.profile.gender, Gender::Nonbinary);
    ui.frame();
    EXPECT_NE(ui.find("Nonbinary"), nullptr);
    EXPECT_EQ(ui.find("Male"), nullptr) << "the list has closed";
}

TEST_F(ProfileSetupScreen, SaveAndContinueWritesWhateverWasEnteredAndMovesOn) {
    click("Save and Continue");
    EXPECT_EQ(s.flow.screen, Screen::HowToUse);
    // Nothing was entered, so the file has to match an untouched profile byte for byte. No field
    // is required.
    EXPECT_EQ(read_bytes(profile_file()), serialize_profile(UserProfile{}));

    s.flow.screen = Screen::ProfileSetup;
    ui.frame();
    const DrawnText& label = shown("First Name:");
    // An empty field has no text to click on, so the click goes 40 points to the right of its
    // label, at the same height.
    ui.click(ImVec2(label.box.max.x + 40.0f, label.box.centre().y));
    ui.type("Zoë");
    click("Save and Continue");
    EXPECT_EQ(parse_profile(read_bytes(profile_file()))->first_name, "Zoë");
}

// A read-only data folder: the user sees why nothing happened, in red under the
// button, and a later save that succeeds moves on without it.
TEST_F(ProfileSetupScreen, FailedSaveShowsWhyUnderTheButton) {
    // Makes the profile file impossible to write until unblock() is called.
    block(profile_file());
    s.profile.first_name = "Ada";
    ui.frame();
    click("Save and Continue");
    EXPECT_EQ(s.flow.screen, Screen::ProfileSetup);
    ASSERT_TRUE(s.error.text);
    const std::string message = *s.error.text;
    EXPECT_TRUE(message.starts_with("Failed to save profile: ")) << message;
    // The message has to carry the system's own reason with its error number, not only the fact
    // that saving failed.
    EXPECT_NE(message.find(" (os error "), std::string::npos) << message;
    ASSERT_TRUE(ui.shows(message)) << ui.screen_text();
    // A long message can wrap, so its beginning is looked up to get a position and a colour.
    const DrawnText* line = ui.find_containing("Failed to save profile: ");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->colour, colour_u32(RED));
    EXPECT_GT(line->box.min.y, shown("Save and Continue").box.max.y);
    EXPECT_LE(line->box.max.y, WINDOW_SIZE) << "in the window, not scrolled away";
    // What the user entered has to survive the failed save, so that a second try can write it.
    EXPECT_EQ(s.profile.first_name, "Ada");

    unblock(profile_file());
    click("Save and Continue");
    EXPECT_EQ(s.flow.screen, Screen::HowToUse);
    EXPECT_FALSE(s.error.text) << "the failure is over";
    ui.frame();
    EXPECT_EQ(ui.find_containing("Failed to"), nullptr) << ui.screen_text();
}

// The writing sample scrolls inside an area of at most 80 points, while the
// background box grows and pushes the button down.
TEST_F(ProfileSetupScreen, LongWritingSampleScrollsAndLongBackgroundGrows) {
    // The extra info label stands below the writing sample, so its movement shows how much the
    // sample's area has grown.
    const float info_label_y = shown("Extra info for Claude (50+ words, the more the better!):").box.min.y;
    const float button_y = shown("Save and Continue").box.min.y;
    const float line = ImGui::GetTextLineHeight();

    s.profile.writing_style = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten";
    ui.frame();
    const float area_growth =
        shown("Extra info for Claude (50+ words, the more the better!):").box.min.y - info_label_y;
    EXPECT_GT(area_growth, 0.0f);
    // The empty area is four lines plus the frame padding, so it can grow only by what is left of
    // 80 points. With a line of 13 and a padding of 3, for instance, that is 80 - 58 = 22.
    EXPECT_LE(area_growth, 80.0f - (4.0f * line + 2.0f * ImGui::GetStyle().FramePadding.y) + 0.5f);
    EXPECT_NE(ui.find("one"), nullptr);
    EXPECT_EQ(ui.find("ten"), nullptr) << "the end of the sample is scrolled out of view";

    // Emptied again, so that the button moves only because of the background box.
    s.profile.writing_style.clear();
    s.profile.extra_info = "1\n2\n3\n4\n5\n6\n7\n8";
    ui.frame();
    // Eight lines move the button by three: the empty box has room for five, and nothing scrolls.
    EXPECT_FLOAT_EQ(shown("Save and Continue").box.min.y - button_y, 3.0f * line);
    EXPECT_NE(ui.find("8"), nullptr);
}

// Uses the base fixture directly, as this screen needs no set-up beyond being opened.
TEST_F(ScreenTest, HowToUseShowsTheStepsAndContinuesToMain) {
    open(Screen::HowToUse);
    EXPECT_GT(shown("How to Use Penwright").font_size, shown("Continue to Main").font_size);
    const char* steps[] = {"1. Paste your instructions into the text box.",
                           "2. Click the 'Start Penwright' button to begin typing.",
                           "3. Place your cursor in the desired text field.",
                           "4. Penwright will start typing after a 3-second countdown."};
    // Each step has to stand lower than the one before, which checks their order as well as their
    // presence.
    float previous_y = 0.0f;
    for (const char* step : steps) {
        EXPECT_GT(shown(step).box.min.y, previous_y) << step;
        previous_y = shown(step).box.min.y;
    }
    click("Continue to Main");
    EXPECT_EQ(s.flow.screen, Screen::Main);
    EXPECT_FALSE(std::filesystem::exists(profile_file())) << "nothing is saved";
}

}  // namespace
}  // namespace penwright::testing
