// The information screen: its sections, the remembered tab, and the icon link.
#include <chrono>
#include <fstream>
#include <thread>

#include "common/build_info.hpp"
#include "screen_fixture.hpp"

namespace penwright::testing {
namespace {

using namespace build_info;

// Each entry is looked up on its own in the drawn text, so the test does not fix their order or
// spacing. The first entry also stands for the whole About section in the tab test.
const std::string ABOUT_LINES[] = {
    std::string("Developed with ❤ by ") + DEVELOPER_NAME,
    WEB_PAGE,
    std::string("Application icon from ") + ICON_SITE + ":",
    std::string("Version ") + VERSION,
};
constexpr const char* TERMS =
    "By using Penwright, you agree to abide by all applicable laws and not misuse the service. No "
    "warranty is provided. Use at your own risk.";
const std::string PRIVACY =
    "We do not sell or share your data. When a run starts, your profile (without the date of birth) and your "
    "instructions are sent to the language-model service that writes the text. For questions, contact: " +
    std::string(CONTACT_EMAIL) + ".";

class InfoScreen : public ScreenTest {
protected:
    // Enters through the main screen's button instead of setting the screen directly, so the way
    // in is tested each time. The extra frame draws the new screen; if the assertion fails, the
    // test body does not run.
    void SetUp() override {
        ScreenTest::SetUp();
        open(Screen::Main);
        click("Info / Legal");
        ui.frame();
        ASSERT_EQ(s.flow.screen, Screen::Info);
    }

    // Whether the tab's label is drawn selected (the header colour behind it).
    bool selected(const char* tab) {
        // Finds the area filled with the header colour and asks whether the middle of the tab's
        // label lies in it; no such fill counts as not selected. A hovered label is filled with
        // another colour, so the pointer must be off the tab before this is asked.
        const auto fill = ui.filled(style_colour(ImGuiCol_Header));
        return fill && fill->contains(shown(tab).box.centre());
    }
};

TEST_F(InfoScreen, FirstVisitShowsTheAboutSection) {
    EXPECT_GT(shown("Penwright Information").font_size, shown("About").font_size);
    for (const std::string& line : ABOUT_LINES) EXPECT_TRUE(ui.shows(line)) << line << "\n" << ui.screen_text();
    const DrawnText& link = shown(ICON_LINK);
    EXPECT_EQ(link.colour, colour_u32(LINK_COLOUR));
    EXPECT_TRUE(selected("About"));
    EXPECT_FALSE(selected("Terms of Service"));
    EXPECT_FALSE(ui.shows(TERMS));
    // Y grows downward: the top edge of Back must lie below the bottom edge of the link.
    EXPECT_GT(shown("Back").box.min.y, link.box.max.y);
}

TEST_F(InfoScreen, ClickedTabShowsInTheSameFrameAndIsRememberedAcrossVisits) {
    const struct {
        const char* tab;
        InfoTab value;
        const char* text;
    } cases[] = {{"Terms of Service", InfoTab::Terms, TERMS},
                 {"Privacy Policy", InfoTab::Privacy, PRIVACY.c_str()},
                 {"Privacy Policy", InfoTab::Privacy, PRIVACY.c_str()},  // the current one again
                 {"About", InfoTab::About, ABOUT_LINES[0].c_str()}};
    for (const auto& c : cases) {
        // No frame is asked for between the click and the text check, so a section that appeared
        // one frame late would fail here.
        click(c.tab);
        EXPECT_EQ(s.flow.info_tab, c.value) << c.tab;
        EXPECT_TRUE(ui.shows(c.text)) << c.tab << "\n" << ui.screen_text();
        ui.move_mouse(ImVec2(0.0f, 0.0f));  // away, so the label is not drawn hovered
        for (const char* tab : {"About", "Terms of Service", "Privacy Policy"}) {
            // All three labels are checked after each click, so a tab that stayed selected beside
            // the new one would fail too.
            EXPECT_EQ(selected(tab), std::string_view(tab) == c.tab) << tab << " after " << c.tab;
        }
    }

    // The loop ended on About, which is also the tab of a first visit. Leaving from Privacy Policy
    // tells a remembered tab from one that was reset.
    click("Privacy Policy");
    click("Back");
    EXPECT_EQ(s.flow.screen, Screen::Main);
    ui.frame();
    click("Info / Legal");
    ui.frame();
    EXPECT_TRUE(ui.shows(PRIVACY));
    ui.move_mouse(ImVec2(0.0f, 0.0f));
    EXPECT_TRUE(selected("Privacy Policy"));
}

// The privacy text names the address the text goes to, and says so when it stays here.
TEST_F(InfoScreen, PrivacyNamesWhereTheTextGoes) {
    const struct {
        ServiceKind service;
        const char* base_url;
        const char* says;
    } cases[] = {
        {ServiceKind::AnthropicMessages, "", "Your text goes to https://api.anthropic.com."},
        {ServiceKind::OpenAiCompatible, "http://127.0.0.1:8080/v1",
         "Your text goes to http://127.0.0.1:8080/v1. That address is on this computer: nothing leaves this machine."},
        {ServiceKind::OpenAiCompatible, "", "No address of the writing service is set yet."},
    };
    for (const auto& c : cases) {
        s.service.settings.service = c.service;
        s.service.settings.base_url = c.base_url;
        open(Screen::Info);
        click("Privacy Policy");
        ui.frame();
        EXPECT_TRUE(ui.shows(c.says)) << ui.screen_text();
        EXPECT_EQ(ui.shows("nothing leaves"), std::string_view{c.base_url}.starts_with("http://127.")) << c.says;
    }
}

// A stand-in browser on the search path records the address it was given.
TEST_F(InfoScreen, IconLinkOpensTheBrowserAndLeavesTheScreen) {
    const auto bin = temp.path() / "bin";
    std::filesystem::create_directories(bin);
    const auto opened = temp.path() / "opened";
    {
        // The script writes to a .tmp name and then renames it, so the wait below never sees a
        // half-written file. "$*" joins all arguments, so an extra one would show in the
        // comparison. The block closes the stream before the script is run.
        std::ofstream script{bin / "xdg-open"};
        script << "#!/bin/sh\nprintf '%s' \"$*\" > '" << opened.string() << ".tmp' && mv '" << opened.string()
               << ".tmp' '" << opened.string() << "'\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};

    const std::string before = ui.screen_text();
    click(ICON_LINK);
    ui.frame();
    EXPECT_EQ(ui.screen_text(), before);
    EXPECT_EQ(s.flow.screen, Screen::Info);

    // The script runs as a process of its own and may finish after the click returns, so the file
    // is polled for, with a limit of ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(opened) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read_bytes(opened), ICON_LINK);
}

// No xdg-open on the search path: the click says why nothing opened.
TEST_F(InfoScreen, IconLinkWithoutABrowserSaysWhy) {
    const auto empty = temp.path() / "empty";
    std::filesystem::create_directories(empty);
    // The empty folder is the whole search path, so an installed xdg-open cannot be found either.
    ScopedEnv path{"PATH", empty.string()};

    click(ICON_LINK);
    EXPECT_EQ(s.flow.screen, Screen::Info);
    const std::string message = std::string("Failed to open ") + ICON_LINK + ": No such file or directory (os error 2)";
    EXPECT_EQ(s.error.text, message);
    ui.frame();
    ASSERT_TRUE(ui.shows(message)) << ui.screen_text();
    const DrawnText* line = ui.find_containing("Failed to open ");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->colour, colour_u32(RED));
    EXPECT_GT(line->box.min.y, shown("Back").box.max.y);
}

TEST(InfoScreenShort, ContentScrollsAndBackStaysInAShortWindow) {
    ScratchFolder temp;
    // Set before the state is created, so settings looked up under this variable come from the
    // scratch folder and not from the user's own.
    ScopedEnv xdg{"XDG_CONFIG_HOME", temp.path().string()};
    UiDriver ui{ImVec2(480.0f, 150.0f)};
    AppState s = AppState::create();
    s.flow.screen = Screen::Info;
    s.flow.info_tab = InfoTab::Terms;
    ui.show(s);
    // ImGui scrolls by the content size measured in the previous frame, so one frame is not enough
    // for the layout to settle.
    ui.frames(2);
    ASSERT_NE(ui.find("Back"), nullptr) << ui.screen_text();
    EXPECT_FALSE(ui.shows(TERMS)) << "part of the text is scrolled out of view";
    EXPECT_TRUE(ui.shows("By using Penwright")) << ui.screen_text();
}

}  // namespace
}  // namespace penwright::testing
