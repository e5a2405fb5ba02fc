// The typing choices on the main screen and in Settings: shown, picked, kept in
// settings.json across a restart, fixed while a run is in progress.
#include "app/screens/typing_choices.hpp"

#include <chrono>
#include <thread>

#include "app/run/run_controller.hpp"
#include "app/service/settings_file.hpp"
#include "generation/system_prompt.hpp"
#include "screen_fixture.hpp"
#include "standin_api_server/loopback_server.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace penwright::testing {
namespace {

// Starts each test on the main screen with the base fixture already set up. The tests drive the
// choices as a user would, by the text drawn on them, and then compare three places: the settings
// in memory, the bytes in settings_file() and what the screen shows.
class TypingChoices : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        open(Screen::Main);
    }
    std::filesystem::path settings_file() const { return data_folder() / "settings.json"; }

    // Takes the text the box shows now, not a fixed name: after picking "As written", the next
    // pick on that box must start from "As written". The frame between the clicks draws the opened
    // list, so that its entries can be found by their text.
    void pick(std::string_view face, std::string_view choice) {
        click(face);
        ui.frame();
        click(choice);
        ui.frame();
    }
};

TEST_F(TypingChoices, SitUnderStartOnOneRowWithTheDefaults) {
    const DrawnText& start = shown("Start Penwright");
    const DrawnText& text = shown("Text:");
    // Screen y grows downwards, so the row's top must lie past the button's bottom edge.
    EXPECT_GT(text.box.min.y, start.box.max.y);
    for (const char* item : {"Plain text", "Line breaks:", "Enter"}) {
        EXPECT_NEAR(shown(item).box.min.y, text.box.min.y, 1.0f) << item;
    }
    EXPECT_LT(shown("Enter").box.max.x, 480.0f) << "the row fits the window";
    EXPECT_FALSE(std::filesystem::exists(settings_file())) << "nothing written before a choice is made";
}

TEST_F(TypingChoices, PickedOnTheMainScreenTheyAreSavedAndComeBackAfterARestart) {
    pick("Plain text", "As written");
    pick("Enter", "Shift+Enter");
    EXPECT_EQ(s.service.settings, (Settings{TextFormat::AsWritten, LineBreaks::ShiftEnter, false}));
    // Reads the file back as well as the memory, so a choice that was applied but not saved fails
    // here.
    EXPECT_EQ(parse_settings(read_bytes(settings_file())), s.service.settings);

    restart();
    open(Screen::Main);
    EXPECT_EQ(s.service.settings, (Settings{TextFormat::AsWritten, LineBreaks::ShiftEnter, false}));
    // The faces are looked up too, because settings that were loaded but not shown would pass the
    // check above.
    EXPECT_NE(ui.find("As written"), nullptr) << ui.screen_text();
    EXPECT_NE(ui.find("Shift+Enter"), nullptr) << ui.screen_text();
}

// The row under Start goes while a run is in progress, so that STOP and the run's
// widgets stay where they were; Settings shows the choices greyed out then.
TEST_F(TypingChoices, StartGivesTheRunItsOwnCopyAndTheyCannotChangeDuringIt) {
    // A choice other than the default comes first; otherwise the run's copy could match the
    // settings merely because both hold defaults.
    pick("Enter", "Shift+Enter");
    click("Start Penwright");
    ASSERT_TRUE(in(RunPhase::Countdown));
    EXPECT_EQ(s.runs.current->choices, s.service.settings);
    ui.frame();
    EXPECT_EQ(ui.find("Text:"), nullptr) << ui.screen_text();

    click("Settings");
    ui.frame();
    click("Typing");
    ui.frame();
    EXPECT_EQ(shown("Plain text").colour, dimmed_text_colour());
    click("Plain text");
    ui.frame();
    // The face still reads "Plain text", so "As written" could only come from an opened list.
    EXPECT_EQ(ui.find("As written"), nullptr) << "no list opens while a run is in progress";
    click("Back");

    stop_run(s);
    ui.frame();
    EXPECT_EQ(shown("Plain text").colour, text_colour());
    pick("Plain text", "As written");
    // The settings now hold AsWritten while the stopped run still has Plain, which proves that the
    // run holds a copy and not a reference. It also relies on stop_run leaving runs.current in
    // place.
    EXPECT_EQ(s.runs.current->choices.text_format, TextFormat::Plain) << "the ended run keeps what it had";
}

// The text choice reaches the request and the answer of the run started with it.
TEST_F(TypingChoices, TheRunAsksForAndGetsTheTextItsChoiceSays) {
    // Covers a heading, bold text around a link and an underscore inside the link's address, which
    // must survive as it is. The plain answer puts the address in brackets after the link's words;
    // the written one loses just the final line break.
    const std::string markdown = "## Plan\n\nRead **the [guide](https://example.com/a_b)**.\n";
    const struct {
        const char* pick;
        bool asks_for_plain_text;
        std::string answer;
    } cases[] = {
        {"Plain text", true, "Plan\n\nRead the guide (https://example.com/a_b)."},
        {"As written", false, "## Plan\n\nRead **the [guide](https://example.com/a_b)**."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pick);
        // Each case has its own server with one scripted answer, so the request count below
        // belongs to this case alone.
        LoopbackServer server{{streamed_answer(markdown)}};
        const ScopedEnv base_url{"ANTHROPIC_BASE_URL", server.base_url()};
        restart();
        open(Screen::Main);
        // Settings survive the restart, so the face to click depends on what the case before
        // saved. In the present order that is "Plain text" both times; the other branch keeps the
        // cases free to be reordered.
        pick(s.service.settings.text_format == TextFormat::Plain ? "Plain text" : "As written", c.pick);
        // A start four seconds in the past lets the next frame find the countdown over, so the
        // test need not wait for it.
        start_countdown(s, std::chrono::steady_clock::now() - std::chrono::seconds{4});
        ui.frame();
        ASSERT_TRUE(s.runs.current && s.runs.current->phase != RunPhase::Countdown);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        // The answer arrives in pieces while messages are pumped, so the loop waits for the full
        // text. On a timeout it just ends, and the comparison after it shows how far the answer
        // got.
        while (s.runs.current->answer != c.answer && std::chrono::steady_clock::now() < until) {
            pump_run_messages(s);
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
        EXPECT_EQ(s.runs.current->answer, c.answer);
        stop_run(s);
        // Must be an ASSERT, because front() on an empty list would be undefined.
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string body = server.requests().front().body;
        EXPECT_EQ(body.find(PLAIN_TEXT_REQUEST) != std::string::npos, c.asks_for_plain_text) << body;
    }
}

TEST_F(TypingChoices, SettingsShowThemWithTheirHelpAndSaveThem) {
    click("Settings");
    ui.frame();
    click("Typing");
    ui.frame();
    EXPECT_LT(shown("Text:").box.max.y, shown("Typing method:").box.min.y);
    EXPECT_NEAR(shown("Line breaks:").box.min.y, shown("Text:").box.min.y, 1.0f);
    // Each explains itself while the mouse rests on it (its tooltip covers the
    // rows under it, so only the start of its first line is looked for).
    const struct {
        const char* face;
        const char* help_start;
    } helps[] = {{"Plain text", "Plain text asks for an answer"},
                 {"Enter", "Shift+Enter: for chat boxes,"},
                 {"Automatic", "Automatic types keyboard keys into remote"}};
    for (const auto& h : helps) {
        ui.move_mouse(shown(h.face).box.centre());
        // The mouse has already rested for one frame; this makes the next one last two seconds,
        // enough to get past a tooltip's delay. The driver puts the usual frame time back
        // afterwards.
        ui.io().DeltaTime = 2.0f;
        ui.frames(2);
        EXPECT_NE(ui.find_containing(h.help_start), nullptr) << ui.screen_text();
    }
    pick("Enter", "Shift+Enter");
    pick("Automatic", "Keyboard keys");
    click("Back");
    EXPECT_EQ(parse_settings(read_bytes(settings_file()))->line_breaks, LineBreaks::ShiftEnter);
    EXPECT_EQ(parse_settings(read_bytes(settings_file()))->typing_method, TypingMethodChoice::Keys);
}

TEST_F(TypingChoices, AnUnusableFileIsSetAsideAndTheScreenSaysSoOnce) {
    std::filesystem::create_directories(data_folder());
    // The closing brace is left out, so the JSON cannot be parsed. The stream is a temporary and
    // closes at the end of this statement, so the bytes are on disk before the restart reads them.
    std::ofstream(settings_file(), std::ios::binary) << "{\"text_format\": \"as_written\"";
    restart();
    open(Screen::Main);
    EXPECT_EQ(s.service.settings, Settings{});
    const DrawnText* notice = ui.find_containing("The settings file was not usable");
    ASSERT_NE(notice, nullptr) << ui.screen_text();
    EXPECT_EQ(notice->colour, colour_u32(RED));
    // The user's bytes must be kept unchanged under the new name, not lost to the defaults.
    EXPECT_EQ(read_bytes(data_folder() / "settings.unreadable.json"), "{\"text_format\": \"as_written\"");

    // The first start moved the bad file away, so the second has nothing to report.
    restart();
    open(Screen::Main);
    EXPECT_EQ(ui.find_containing("The settings file"), nullptr) << ui.screen_text();
}

TEST_F(TypingChoices, AFailedSaveSaysWhy) {
    block(settings_file());
    pick("Plain text", "As written");
    // The text is optional, so it has to be present before the lines below dereference it.
    ASSERT_TRUE(s.error.text);
    EXPECT_TRUE(s.error.text->starts_with("Failed to save the settings: ")) << *s.error.text;
    ui.frame();
    EXPECT_EQ(shown(*s.error.text).colour, colour_u32(RED));
}

}  // namespace
}  // namespace penwright::testing
