// "Show the text before typing": the choice beside the other typing choices, the
// text streaming into a box on the main screen, edited there, and its four
// buttons, against a real loopback server and a recording keyboard.
#include <chrono>
#include <thread>

#include "app/run/run_controller.hpp"
#include "app/service/settings_file.hpp"
#include "run_screen_fixture.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace penwright::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* CHOICE = "Show the text before typing";

// The first half of a streamed answer; the second comes after `pause`, or never.
// (The clean-up holds a line back until the next one has begun.)
Reply halting_answer(std::string_view first, std::string_view second, std::chrono::milliseconds pause) {
    Reply reply{{std::string{EVENT_STREAM_HEAD} + message_opening() + text_delta(first), pause}};
    if (pause != HOLD_OPEN) reply.push_back({text_delta(second) + message_closing()});
    return reply;
}

class ReviewFirst : public RunScreenTest {
protected:
    void SetUp() override {
        RunScreenTest::SetUp();
        std::filesystem::create_directories(data_folder());
        std::ofstream(data_folder() / "settings.json", std::ios::binary) << R"({"review_first": true})";
    }

    void start_with(std::vector<Reply> replies) {
        RunScreenTest::start_with(std::move(replies), "A note to Sam about Friday.");
        ASSERT_TRUE(s.service.settings.review_first);
    }

    // Frames until the whole text waits in review.
    void wait_for_review() {
        ASSERT_TRUE(frames_until([&] { return !run_in_progress(s); })) << ui.screen_text();
        ASSERT_TRUE(in(RunPhase::Review)) << ui.screen_text();
        ui.frame();
    }
    void start_and_wait_for_review() {
        click("Start Penwright");
        wait_for_review();
    }
};

// The checkbox sits with the other typing choices, under Start and in Settings,
// and is remembered like them.
TEST_F(ReviewFirst, TheChoiceIsShownWithTheOthersAndRemembered) {
    std::filesystem::remove(data_folder() / "settings.json");
    restart();
    open(Screen::Main);
    EXPECT_FALSE(s.service.settings.review_first) << "off by default";
    const DrawnText& start = shown("Start Penwright");
    EXPECT_GT(shown(CHOICE).box.min.y, start.box.max.y);
    EXPECT_GE(shown(CHOICE).box.min.y, shown("Text:").box.min.y - 1.0f);
    EXPECT_LE(shown(CHOICE).box.max.x, 480.0f);

    click(CHOICE);
    EXPECT_TRUE(s.service.settings.review_first);
    EXPECT_EQ(parse_settings(read_bytes(data_folder() / "settings.json"))->review_first, true);
    restart();
    open(Screen::Settings);
    click("Typing");
    EXPECT_TRUE(s.service.settings.review_first);
    EXPECT_LT(shown(CHOICE).box.max.y, shown("Back").box.min.y);
    click(CHOICE);
    EXPECT_EQ(parse_settings(read_bytes(data_folder() / "settings.json"))->review_first, false);
}

// Start asks at once: the text streams into a read-only box under "Writing your
// text...", with STOP and Esc as for any run; STOP ends the request.
TEST_F(ReviewFirst, TheTextStreamsIntoTheBoxAndStopEndsTheRequest) {
    start_with({halting_answer("Dear Sam,\n\nthe cake was lovely.\nSee you", "", HOLD_OPEN)});
    click("Start Penwright");
    EXPECT_TRUE(in(RunPhase::Writing)) << "no countdown";
    EXPECT_EQ(ui.find_containing("Starting in"), nullptr);
    ASSERT_TRUE(frames_until([&] { return ui.shows("the cake was lovely."); })) << ui.screen_text();
    EXPECT_TRUE(ui.shows("Dear Sam,"));
    EXPECT_TRUE(ui.shows("Writing your text..."));
    EXPECT_TRUE(ui.shows("Press Esc to stop."));
    EXPECT_EQ(ui.find(CHOICE), nullptr) << "the choices are the run's now";
    EXPECT_EQ(ui.find("Type it"), nullptr) << "not before the text is whole";

    // Read-only while it streams.
    const std::string so_far = s.runs.current->answer;
    click("the cake was lovely.");
    ui.type("xyz");
    EXPECT_EQ(s.runs.current->answer, so_far);
    EXPECT_TRUE(in(RunPhase::Writing));

    click("STOP Penwright");
    EXPECT_TRUE(in(RunPhase::Stopped));
    EXPECT_TRUE(s.runs.current->stop->load());
    ui.frame();
    EXPECT_FALSE(ui.shows("the cake was lovely."));
    EXPECT_NE(ui.find("Start Penwright"), nullptr);
    EXPECT_TRUE(clipboard.empty());
    EXPECT_TRUE(journal->entries().empty());
}

// The whole text waits in an editable box with its four buttons; "Type it" types
// the text as edited, after the countdown, and puts it on the clipboard.
TEST_F(ReviewFirst, TheEditedTextIsTypedAfterTheCountdown) {
    start_with({halting_answer("Dear Sam,\n\nthe cake was lovely.\nSee you", " soon.", 1s)});
    click("Start Penwright");
    ASSERT_TRUE(frames_until([&] { return ui.shows("the cake was lovely."); })) << ui.screen_text();
    EXPECT_TRUE(in(RunPhase::Writing)) << "the box shows the text as it comes";
    wait_for_review();
    EXPECT_TRUE(ui.shows("See you soon."));
    const DrawnText& type_it = shown("Type it");
    for (const char* button : {"Copy", "Write again", "Discard"}) {
        EXPECT_NEAR(shown(button).box.min.y, type_it.box.min.y, 1.0f) << button;
        EXPECT_LE(shown(button).box.max.x, 480.0f) << button;
    }
    EXPECT_EQ(ui.find("Start Penwright"), nullptr);
    EXPECT_EQ(ui.find("STOP Penwright"), nullptr);
    EXPECT_FALSE(ui.shows("Press Esc to stop.")) << "the key is left to the other programs";
    EXPECT_EQ(ui.find(CHOICE), nullptr);
    EXPECT_LT(type_it.box.max.y, shown("Dear Sam,").box.min.y) << "the buttons stand where Start stood";
    EXPECT_TRUE(ui.shows("Read your text and change what you like:"));

    click("See you soon.");
    ui.press(ImGuiKey_End, /*ctrl=*/true);
    ui.type(" Bring the recipe!");
    const std::string edited = "Dear Sam,\n\nthe cake was lovely.\nSee you soon. Bring the recipe!";
    EXPECT_EQ(s.runs.current->answer, edited);
    EXPECT_TRUE(clipboard.empty());

    click("Type it");
    EXPECT_TRUE(in(RunPhase::Countdown));
    EXPECT_EQ(clipboard, edited);
    EXPECT_NE(ui.find_containing("Starting in: 3.0 seconds"), nullptr) << ui.screen_text();
    ui.frame();
    EXPECT_NE(ui.find("STOP Penwright"), nullptr);

    s.runs.current->started -= 4s;
    ASSERT_TRUE(frames_until([&] { return !run_in_progress(s); })) << ui.screen_text();
    EXPECT_TRUE(in(RunPhase::Done));
    EXPECT_EQ(typed(), edited);
    ui.frame();
    EXPECT_EQ(shown(typing_finished_message(edited.size())).colour, colour_u32(GREEN));
    ASSERT_EQ(server->requests().size(), 1u);
}

TEST_F(ReviewFirst, CopyPutsTheTextOnTheClipboardAndSaysNothingWasTyped) {
    start_with({streamed_answer("Dear Sam, see you on Friday.")});
    start_and_wait_for_review();
    click("Copy");
    EXPECT_TRUE(in(RunPhase::Copied));
    EXPECT_EQ(clipboard, "Dear Sam, see you on Friday.");
    ui.frame();
    EXPECT_EQ(shown(copied_message(28)).colour, colour_u32(GREEN));
    EXPECT_FALSE(ui.shows("see you on Friday"));
    EXPECT_NE(ui.find("Start Penwright"), nullptr);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(journal->entries().empty());
}

// "Write again" sends the same instructions again and the new text takes the old
// one's place.
TEST_F(ReviewFirst, WriteAgainReplacesTheTextWithANewAnswer) {
    start_with({streamed_answer("First try."), halting_answer("Second ", "try.", 300ms)});
    start_and_wait_for_review();
    EXPECT_TRUE(ui.shows("First try."));
    s.instructions = "A note to Sam about Friday.";

    click("Write again");
    EXPECT_TRUE(in(RunPhase::Writing));
    ui.frame();
    EXPECT_FALSE(ui.shows("First try."));
    EXPECT_NE(ui.find("STOP Penwright"), nullptr);
    ASSERT_TRUE(frames_until([&] { return in(RunPhase::Review); })) << ui.screen_text();
    ui.frame();
    EXPECT_TRUE(ui.shows("Second try."));
    EXPECT_EQ(s.runs.current->answer, "Second try.");

    const std::vector<ReceivedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_NE(requests[1].body.find("A note to Sam about Friday."), std::string::npos);
}

TEST_F(ReviewFirst, DiscardGoesBackToTheIdleScreen) {
    start_with({streamed_answer("Dear Sam, see you on Friday.")});
    start_and_wait_for_review();
    click("Discard");
    ui.frame();
    EXPECT_FALSE(ui.shows("see you on Friday"));
    for (const char* gone : {"Type it", "Copy", "Write again", "Discard"}) EXPECT_EQ(ui.find(gone), nullptr) << gone;
    EXPECT_NE(ui.find("Start Penwright"), nullptr);
    EXPECT_NE(ui.find(CHOICE), nullptr);
    EXPECT_FALSE(s.error.text);
    EXPECT_TRUE(clipboard.empty());
    EXPECT_TRUE(journal->entries().empty());
}

// A long text fills the room left above the status line and scrolls inside its
// box; the buttons and the status line stay in the window.
TEST_F(ReviewFirst, ALongTextStaysInsideTheWindow) {
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "Line " + std::to_string(i) + " of the text.\n";
    start_with({streamed_answer(text)});
    start_and_wait_for_review();
    EXPECT_NE(ui.find("Line 1 of the text."), nullptr);
    EXPECT_EQ(ui.find("Line 40 of the text."), nullptr);
    const DrawnText& status = shown("Typing ready: the X server offers XTEST.");
    EXPECT_NEAR(status.box.max.y, 480.0f - ImGui::GetStyle().WindowPadding.y, 1.0f);
    EXPECT_NE(ui.find("Type it"), nullptr);
}

}  // namespace
}  // namespace penwright::testing
