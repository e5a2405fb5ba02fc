// Screens with real text: long instructions, every script the installed fonts
// have, a scaled display, and the keyboard.
#include <fontconfig/fontconfig.h>

#include <memory>

#include "app/run/run_controller.hpp"
#include "common/utf8.hpp"
#include "screen_fixture.hpp"

namespace penwright::testing {
namespace {

std::string numbered_lines(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + (i < n ? "\n" : "");
    return out;
}

// Whether an installed outline font has `c`, asked of fontconfig directly.
bool installed_font_has(FcConfig* config, char32_t c) {
    std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> chars{FcCharSetCreate(), &FcCharSetDestroy};
    FcCharSetAddChar(chars.get(), static_cast<FcChar32>(c));
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern{FcPatternCreate(), &FcPatternDestroy};
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars.get());
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    // Only the colour property is asked for, because FcFontList returns patterns holding just the
    // listed properties and the loop below reads nothing else.
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects{FcObjectSetBuild(FC_COLOR, nullptr),
                                                                        &FcObjectSetDestroy};
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts{FcFontList(config, pattern.get(), objects.get()),
                                                                  &FcFontSetDestroy};
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        // Preset to false because FcPatternGetBool leaves it untouched when a font has no colour
        // property; such a font then counts as an ordinary outline font.
        FcBool color = FcFalse;
        FcPatternGetBool(fonts->fonts[i], FC_COLOR, 0, &color);
        if (color != FcTrue) return true;
    }
    return false;
}

// Each character may come from a different font, so a mixed text passes as long as some non-colour
// outline font covers every character. Spaces are not looked up, and an empty text gives true.
bool installed_fonts_have(std::string_view text) {
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config{FcInitLoadConfigAndFonts(), &FcConfigDestroy};
    // A configuration that fails to load counts as having no fonts, so the caller skips its sample
    // instead of failing on it.
    if (!config) return false;
    for (const char32_t c : decode_utf8(text)) {
        if (c != U' ' && !installed_font_has(config.get(), c)) return false;
    }
    return true;
}

// Puts every test on the main screen with the base fixture already set up; a test of another
// screen calls open again. Tests change the state in `s` directly, then draw frames before looking
// at what `ui` drew.
class RealText : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        open(Screen::Main);
    }
    // Frames until the layout, which measures what follows a growing box in
    // the frame before, has settled, as the window's frames after an event do.
    void settle() { ui.frames(3); }
};

TEST_F(RealText, SixtyLinesOfInstructionsKeepStartAndTheStatusInTheWindow) {
    s.instructions = numbered_lines(60);
    settle();
    const DrawnText& start = shown("Start Penwright");
    EXPECT_LE(start.box.max.y, 480.0f);
    EXPECT_NE(ui.find("Typing ready: the X server offers XTEST."), nullptr) << ui.screen_text();
    EXPECT_NE(ui.find("line 1"), nullptr);
    EXPECT_EQ(ui.find("line 60"), nullptr) << "the box scrolls inside itself";
    // Distance from the top of the first line to the top of the button, in text rows: 208 pixels
    // at a line height of 16 would be 13 rows. Both positions are taken with no frame drawn in
    // between, so they belong to the same layout.
    const float box_rows = (start.box.min.y - shown("line 1").box.min.y) / ImGui::GetTextLineHeight();
    EXPECT_GT(box_rows, 12.0f) << "the box grew past its 6 rows into the free room";

    // A countdown takes room too: the box gives it up.
    click("Start Penwright");
    settle();
    const DrawnText* countdown = ui.find_containing("Starting in:");
    ASSERT_NE(countdown, nullptr) << ui.screen_text();
    EXPECT_NE(ui.find("Typing ready: the X server offers XTEST."), nullptr) << ui.screen_text();
}

TEST_F(RealText, WindowShorterThanTheScreenScrolls) {
    ui.io().DisplaySize = ImVec2(480.0f, 160.0f);
    settle();
    EXPECT_EQ(ui.find("Start Penwright"), nullptr) << "below the window at first";
    // ImGui sends the wheel to the window under the mouse, so the pointer has to be inside the
    // shortened window before the wheel turns.
    ui.move_mouse(ImVec2(240.0f, 20.0f));
    // Negative scrolls down. ImGui clears the wheel at the end of a frame, so only the first frame
    // of settle scrolls and the others draw the result.
    ui.io().MouseWheel = -10.0f;
    settle();
    EXPECT_NE(ui.find("Start Penwright"), nullptr) << ui.screen_text();
}

TEST_F(RealText, LongLinesShowWrappedUntilTheBoxIsEdited) {
    const std::string paragraph =
        "Write a friendly letter to the neighbours about the street party on Saturday, asking everyone to "
        "bring a dish and a chair, and mention that the road will be closed from noon until nine.";
    s.instructions = paragraph;
    settle();
    EXPECT_TRUE(ui.shows(paragraph)) << ui.screen_text();

    const DrawnText* first_line = ui.find_containing("Write a friendly letter to the");
    ASSERT_NE(first_line, nullptr) << ui.screen_text();
    ui.click(first_line->box.centre());
    // WantTextInput is worked out at the start of a frame from what the frame before asked for, so
    // the click needs one more frame to show in it.
    ui.frame();
    EXPECT_TRUE(ui.io().WantTextInput) << "the editor has the keyboard";
    EXPECT_FALSE(ui.shows(paragraph)) << "the editor does not wrap";
    // The click left the cursor somewhere in the middle. The paragraph has no line breaks, so the
    // end of the line is also the end of the text.
    ui.press(ImGuiKey_End);
    ui.type(" Thanks!");
    ui.press(ImGuiKey_Escape);
    settle();
    EXPECT_EQ(s.instructions, paragraph + " Thanks!");
    EXPECT_TRUE(ui.shows(paragraph + " Thanks!")) << ui.screen_text();
}

TEST_F(RealText, ProfileSetupBoxesStayAboveTheSaveButton) {
    open(Screen::ProfileSetup);
    s.profile.writing_style = numbered_lines(30);
    s.profile.extra_info = numbered_lines(80);
    settle();
    const DrawnText& save = shown("Save and Continue");
    EXPECT_LE(save.box.max.y, 480.0f);
    // Text scrolled out of a box is not drawn, so the missing last lines show that both boxes
    // scroll inside themselves and do not push the button down.
    EXPECT_EQ(ui.find("line 30"), nullptr);
    EXPECT_EQ(ui.find("line 80"), nullptr);
}

// Every script an installed font has is drawn with its own glyphs, not U+FFFD.
TEST_F(RealText, EveryScriptAnInstalledFontHasIsDrawn) {
    const struct {
        const char* script;
        const char* text;
    } samples[] = {
        {"Chinese", "我喜欢写作和旅行"},
        {"Japanese", "ひらがなとカタカナ"},
        {"Korean", "한국어 문장"},
        {"Arabic", "مرحبا بالعالم"},
        {"Greek", "Καλημέρα κόσμε"},
        {"Hebrew", "שלום עולם"},
        {"emoji", "😀 🎉 🚀 👍"},
    };
    open(Screen::Settings);
    int checked = 0;
    for (const auto& sample : samples) {
        // What can be checked depends on the machine: a script its fonts lack is reported and
        // passed over, not failed.
        if (!installed_fonts_have(sample.text)) {
            std::printf("no installed font has every character of the %s sample; not checked\n", sample.script);
            continue;
        }
        ++checked;
        s.profile.extra_info = sample.text;
        settle();
        EXPECT_TRUE(ui.shows(sample.text)) << sample.script << ":\n" << ui.screen_text();
        EXPECT_EQ(ui.screen_text().find("\uFFFD"), std::string::npos) << ui.screen_text();
    }
    // Keeps the test from passing with nothing checked. If the font configuration did not load,
    // every sample would be skipped, `checked` would stay 0 and this would fail.
    EXPECT_GE(checked, 3) << "Greek, Arabic and Hebrew come with DejaVu Sans";
}

TEST_F(RealText, CharacterNoFontHasShowsTheFallbackGlyph) {
    s.profile.first_name = "a\U0010FFFDb";  // private use, in no font
    open(Screen::Settings);
    settle();
    EXPECT_NE(ui.find_containing("a\uFFFDb"), nullptr) << ui.screen_text();
    const auto& lacking = ui.fonts().unavailable();
    EXPECT_NE(std::find(lacking.begin(), lacking.end(), U'\U0010FFFD'), lacking.end());
    // The fallback is a matter of drawing only: the stored name keeps the character the user gave.
    EXPECT_EQ(s.profile.first_name, "a\U0010FFFDb");
}

TEST(ContentScale, TwoDoublesTheFontsAndTheLayout) {
    ScratchFolder temp;
    // Set before AppState::create runs, so that the state is made with the configuration folder
    // pointing into the scratch folder.
    ScopedEnv xdg{"XDG_CONFIG_HOME", temp.path().string()};
    std::optional<float> start_y[2];
    float body[2] = {}, heading[2] = {};
    for (const int scale : {1, 2}) {
        // The window grows with the scale, 480 pixels square and then 960, so the layout has the
        // same room in both passes and positions can be compared.
        UiDriver ui{ImVec2(480.0f * static_cast<float>(scale), 480.0f * static_cast<float>(scale))};
        AppState s = AppState::create();
        s.flow.screen = Screen::Main;
        ui.show(s);
        ui.set_scale(static_cast<float>(scale));
        ui.frames(3);
        const DrawnText* start = ui.find("Start Penwright");
        const DrawnText* title = ui.find("Penwright");
        ASSERT_NE(start, nullptr) << ui.screen_text();
        ASSERT_NE(title, nullptr) << ui.screen_text();
        // Numbers are copied out, at index 0 for scale 1 and index 1 for scale 2, because the
        // driver and its drawn texts end with each pass.
        start_y[scale - 1] = start->box.min.y;
        body[scale - 1] = start->font_size;
        heading[scale - 1] = title->font_size;
        EXPECT_FLOAT_EQ(ui_scale(), static_cast<float>(scale));
    }
    EXPECT_FLOAT_EQ(body[0], BODY_FONT_SIZE);
    EXPECT_FLOAT_EQ(body[1], 2.0f * BODY_FONT_SIZE);
    EXPECT_FLOAT_EQ(heading[1], 2.0f * HEADING_FONT_SIZE);
    // Four pixels are allowed for rounding: a button at 300 in the first pass may be anywhere from
    // 296 to 304 short of, or past, nothing more than 600 in the second.
    EXPECT_NEAR(*start_y[1], 2.0f * *start_y[0], 4.0f) << "the screen keeps its layout, twice as large";
}

// Escape leaves a text box with the edit kept, a long paste included.
TEST_F(RealText, EscapeKeepsTheEdit) {
    const struct {
        Screen screen;
        const char* click;
        // A pointer to member lets one loop compare a different profile field for each box.
        std::string UserProfile::*field;
    } boxes[] = {
        {Screen::Settings, "Tell Claude about yourself,", &UserProfile::extra_info},
        {Screen::ProfileSetup, "Enter your writing sample here...", &UserProfile::writing_style},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.click);
        open(b.screen);
        const DrawnText* hint = ui.find_containing(b.click);
        ASSERT_NE(hint, nullptr) << ui.screen_text();
        ui.click(hint->box.centre());
        ui.type(numbered_lines(40));
        ui.press(ImGuiKey_Escape);
        ui.frame();
        EXPECT_EQ(s.profile.*(b.field), numbered_lines(40));
        EXPECT_FALSE(ui.io().WantTextInput) << "the box let go of the keyboard";
    }

    // A one-line field too.
    open(Screen::ProfileSetup);
    // An empty one-line field has no text to find it by, so it is located by its frame colour
    // within the area x 100 to 480, y 30 to 70.
    const Box first = *ui.filled(style_colour(ImGuiCol_FrameBg), Box{{100.0f, 30.0f}, {480.0f, 70.0f}});
    ui.click(first.centre());
    ui.type("Zoë");
    ui.press(ImGuiKey_Escape);
    EXPECT_EQ(s.profile.first_name, "Zoë");
}

TEST_F(RealText, CtrlEnterInTheInstructionsStartsTheCountdown) {
    click("Paste or type your instructions here...");
    ui.type("Write a haiku");
    ui.press(ImGuiKey_Enter, /*ctrl=*/true);
    EXPECT_TRUE(in(RunPhase::Countdown));
    EXPECT_EQ(s.instructions, "Write a haiku") << "no line break typed";
    ui.frame();
    EXPECT_NE(ui.find_containing("Starting in:"), nullptr) << ui.screen_text();
    EXPECT_FALSE(ui.io().WantTextInput) << "the box gave up the keyboard for the target window";

    // Plain Enter is a line break, and nothing starts.
    s.runs.current.reset();
    ui.frame();
    // The box is no longer empty, so it is found by its text and not by the hint clicked before.
    click("Write a haiku");
    ui.press(ImGuiKey_Enter);
    EXPECT_FALSE(s.runs.current);
}

// Tab walks the profile fields in screen order, the writing sample included,
// and Enter in a one-line field only leaves it.
TEST_F(RealText, TabMovesThroughTheFieldsInScreenOrder) {
    open(Screen::ProfileSetup);
    // Held as a copy, since the same place is clicked again after many more frames.
    const Box first = *ui.filled(style_colour(ImGuiCol_FrameBg), Box{{100.0f, 30.0f}, {480.0f, 70.0f}});
    ui.click(first.centre());
    const char* typed[] = {"Ada", "Lovelace", "1815", "Sample.", "About me."};
    for (std::size_t i = 0; i < std::size(typed); ++i) {
        // The click has already put the cursor in the first field, so "Ada" needs no Tab; four
        // Tabs then reach the remaining four fields. The frame after each Tab lets the focus move
        // before the next text is typed.
        if (i > 0) {
            ui.press(ImGuiKey_Tab);
            ui.frame();
        }
        ui.type(typed[i]);
    }
    EXPECT_EQ(s.profile.first_name, "Ada");
    EXPECT_EQ(s.profile.last_name, "Lovelace");
    EXPECT_EQ(s.profile.dob, "1815");
    EXPECT_EQ(s.profile.writing_style, "Sample.");
    EXPECT_EQ(s.profile.extra_info, "About me.");

    ui.click(first.centre());
    // The click sets the cursor by position, so End is needed for the "!" to land after "Ada".
    ui.press(ImGuiKey_End);
    ui.type("!");
    ui.press(ImGuiKey_Enter);
    EXPECT_EQ(s.profile.first_name, "Ada!");
    EXPECT_EQ(s.flow.screen, Screen::ProfileSetup);
    EXPECT_FALSE(std::filesystem::exists(profile_file())) << "Enter saves nothing";
}

TEST_F(RealText, StartStopAndSpeedExplainThemselves) {
    ui.move_mouse(shown("Start Penwright").box.centre());
    // Each frame now counts as two seconds, which gets past the hover delay without the test
    // really waiting.
    ui.io().DeltaTime = 2.0f;  // rest on it
    ui.frames(2);
    EXPECT_TRUE(ui.shows("Ctrl+Enter")) << ui.screen_text();

    // The STOP button belongs to a run in progress, so the phase is entered directly, with no need
    // to go through Start.
    enter(RunPhase::Writing);
    ui.frame();
    ui.move_mouse(shown("STOP Penwright").box.centre());
    ui.frames(2);
    EXPECT_TRUE(ui.shows("nothing more is typed")) << ui.screen_text();
    s.runs.current.reset();

    open(Screen::Settings);
    // The speed value is found by its own text, so this relies on the profile's speed being 60
    // when the test begins.
    const DrawnText& value = shown("60");
    ui.move_mouse(value.box.centre());
    ui.frames(2);
    EXPECT_TRUE(ui.shows("words per minute")) << ui.screen_text();
}

}  // namespace
}  // namespace penwright::testing
