// The last failure, as every screen shows it.
#include "screen_fixture.hpp"

namespace penwright::testing {
namespace {

TEST_F(ScreenTest, EveryScreenShowsTheLastFailureOnceInRedUnderItsButtons) {
    const std::string message = "Failed to save profile: disk full (os error 28)";
    const struct {
        Screen screen;
        // Also the trace label of a failing case, where "Back" can mean Settings or Info.
        const char* last_button;
    } cases[] = {
        {Screen::Welcome, "Continue"},
        {Screen::ProfileSetup, "Save and Continue"},
        {Screen::HowToUse, "Continue to Main"},
        {Screen::Main, "Start Penwright"},
        {Screen::Settings, "Back"},
        {Screen::Info, "Back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_button);
        s.error.text = message;
        open(c.screen);
        int lines = 0;
        // Matching on the prefix, not the whole message, also counts a second error line whose
        // remaining words differ.
        for (const DrawnText& t : ui.texts()) lines += t.visible && t.text.find("Failed to") != std::string::npos;
        EXPECT_EQ(lines, 1) << ui.screen_text();
        const DrawnText& line = shown(message);
        EXPECT_EQ(line.colour, colour_u32(RED));
        // Strictly greater: y grows downwards, so a line whose top merely touches the button's
        // bottom edge fails.
        EXPECT_GT(line.box.min.y, shown(c.last_button).box.max.y);

        // One more frame on the same screen proves the line goes once the error is cleared,
        // without reopening.
        s.error.text.reset();
        ui.frame();
        EXPECT_EQ(ui.find_containing("Failed to"), nullptr) << ui.screen_text();
    }
}

}  // namespace
}  // namespace penwright::testing
