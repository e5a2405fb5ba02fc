// Whole runs of the real program under Xvfb: the stand-in Messages API answers,
// Penwright types the cleaned answer into a recording X client that has the focus,
// and the clipboard holds the text.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "x_windows.hpp"

#include "child_program.hpp"
#include "x_recorder_process.hpp"

extern char** environ;

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::RecorderProcess;
namespace fs = std::filesystem;

// Where "Start Penwright" (and, during a run, "STOP Penwright") sits in the
// 480 x 480 window of a main screen with empty instructions.
constexpr int RUN_BUTTON_X = 65;
constexpr int RUN_BUTTON_Y = 249;
// "Type it", the first of the buttons that stand in Start's place under a text
// shown before typing, and a point inside that text's first line.
constexpr int TYPE_IT_X = 35;
constexpr int REVIEW_TEXT_X = 200;
constexpr int REVIEW_TEXT_Y = 310;

using Child = testing::ChildProgram;

std::string run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 15s) {
    Child c(argv, {});
    return c.started() ? c.output(timeout) : std::string{};
}

std::size_t characters(const std::string& utf8) {
    std::size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// An answer that takes a minute to type at 60 words per minute.
std::string slow_answer() {
    std::string answer;
    for (int i = 0; i < 20; ++i) answer += "slow steady words ";
    return answer;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

class FullRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("penwright-e2e-" + std::to_string(getpid()));
        fs::create_directories(root_ / "Penwright");
        std::ofstream(root_ / "Penwright" / ".first_run_complete").flush();
    }
    void TearDown() override { fs::remove_all(root_); }

    void write_profile(unsigned typing_speed_wpm) {
        std::string words;
        for (int i = 0; i < 50; ++i) words += "word ";
        std::ofstream(root_ / "Penwright" / "penwright_profile.json", std::ios::binary)
            << "{\n  \"first_name\": \"Ada\",\n  \"last_name\": \"Tester\",\n  \"dob\": \"\",\n"
               "  \"gender\": \"Female\",\n  \"writing_style\": \"Short and plain.\",\n"
               "  \"extra_info\": \""
            << words << "\",\n  \"typing_speed_wpm\": " << typing_speed_wpm << "\n}";
    }

    // Starts the stand-in server answering `answer`, then Penwright pointed at it,
    // and returns Penwright's window id once it is mapped. With `chat_completions`
    // Penwright asks it as an OpenAI-compatible service named in settings.json, without a key.
    std::string start_app(const std::string& answer, bool chat_completions = false) {
        server_ = std::make_unique<Child>(std::vector<std::string>{STANDIN_SERVER_PATH, "--text", answer},
                                          std::vector<std::string>{});
        const std::string port = server_->read_line(10s).value_or("");
        EXPECT_FALSE(port.empty()) << "the stand-in server did not start";
        if (chat_completions) {
            std::ofstream(root_ / "Penwright" / "settings.json", std::ios::binary)
                << R"({"service": "openai_compatible", "base_url": "http://127.0.0.1:)" << port
                << R"(/v1", "model": "standin-chat"})";
        }
        app_ = std::make_unique<Child>(
            std::vector<std::string>{PENWRIGHT_PATH},
            std::vector<std::string>{"XDG_CONFIG_HOME=" + root_.string(), "ANTHROPIC_BASE_URL=http://127.0.0.1:" + port,
                                     "ANTHROPIC_API_KEY=e2e-test-key", "OPENAI_API_KEY=",
                                     // In sanitizer builds: the OpenGL driver Mesa loads keeps
                                     // a few blocks until exit; our own code is leak-checked by
                                     // the unit tests.
                                     "ASAN_OPTIONS=detect_leaks=0"});
        const std::string window =
            trimmed(run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Penwright$"}, 20s));
        if (window.empty()) return window;
        app_window_ = std::stoul(window);
        // Shown, the window asks once for the focus (no window manager decides here).
        // Wait until it has it, so that the recording window started next is the
        // last to take the focus and keeps it.
        EXPECT_TRUE(eventually([this] { return testing::focused_window() == app_window_; }, 20s))
            << "Penwright's window never took the focus; " << seen();
        // A click before the first frame is lost (no button was there to take it),
        // and a slow machine takes a while over the first frame's fonts: wait until
        // Start is on the screen.
        EXPECT_TRUE(eventually(
            [this] { return testing::window_pixel(app_window_, RUN_BUTTON_X, RUN_BUTTON_Y).value_or(0) != 0; }, 30s))
            << "Penwright's window stayed black where Start should be; " << seen();
        return window;
    }

    // Polls `holds` until it does or `timeout` passes; the tests wait for what
    // they can see, never for a time.
    template <class Condition>
    static bool eventually(Condition holds, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!holds()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // What the test sees of the desktop, for a failure message.
    std::string seen() const {
        const unsigned long focus = testing::focused_window();
        std::string where = focus == 0                                  ? "no window"
                            : focus == app_window_                      ? "Penwright's window"
                            : recorder_ && focus == recorder_->window() ? "the recording window"
                                                                        : "window " + std::to_string(focus);
        return "Penwright's title is \"" + testing::window_title(app_window_) + "\", the focus is on " + where +
               (recorder_ ? ", " + std::to_string(testing::character_presses(recorder_->keys()).size()) +
                                " characters arrived"
                          : std::string{});
    }

    void wait_for_title(const std::string& title, std::chrono::milliseconds timeout = 30s) {
        EXPECT_TRUE(eventually([&] { return testing::window_title(app_window_) == title; }, timeout))
            << "waited for the title \"" << title << "\"; " << seen();
    }

    // Starts the recording window, which takes the focus; Penwright's window has
    // already had its own (start_app), so nothing takes it back.
    void start_recorder() {
        auto recorder = RecorderProcess::start(X_RECORDER_PATH);
        ASSERT_TRUE(recorder) << recorder.error();
        recorder_ = std::move(*recorder);
        ASSERT_EQ(testing::focused_window(), recorder_->window()) << seen();
    }

    // Every key recorded once `count` characters have arrived; says what it saw if they did not.
    const std::vector<testing::RecordedKey>& wait_for_characters(std::size_t count, std::chrono::milliseconds timeout) {
        const auto& keys = recorder_->wait_for_characters(count, timeout);
        EXPECT_GE(testing::character_presses(keys).size(), count) << seen();
        return keys;
    }

    // Clicks Start and waits until the title says a run has begun.
    void start_run(const std::string& window) {
        click_run_button(window);
        EXPECT_TRUE(eventually([this] { return testing::window_title(app_window_) != "Penwright"; }, 30s))
            << "the click on Start was not taken; " << seen();
    }

    void click_run_button(const std::string& window) {
        run({"xdotool", "mousemove", "--window", window, std::to_string(RUN_BUTTON_X), std::to_string(RUN_BUTTON_Y),
             "sleep", "0.2", "click", "1"});
    }

    void screenshot(const std::string& name) {
        run({"import", "-window", "root", std::string(SCREENSHOT_DIR) + "/" + name + ".png"});
    }

    fs::path root_;
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> app_;
    unsigned long app_window_ = 0;
    std::unique_ptr<RecorderProcess> recorder_;
};

TEST_F(FullRunTest, TheCleanedAnswerIsTypedIntoTheFocusedWindowAndCopied) {
    write_profile(200);
    const std::string answer =
        "Here is the e-mail you asked for:\n\nDear team,\nI can't make Thursday's meeting.\tSorry! Жанна ✓ "
        "🙂\n";
    const std::string expected = "Dear team,\nI can't make Thursday's meeting.\tSorry! Жанна ✓ 🙂";

    const std::string window = start_app(answer);
    ASSERT_FALSE(window.empty()) << "no Penwright window";
    ASSERT_NO_FATAL_FAILURE(start_recorder());

    start_run(window);
    const auto& keys = wait_for_characters(characters(expected), 60s);
    screenshot("full_run");
    EXPECT_EQ(testing::typed_text(keys), expected);

    EXPECT_EQ(run({"xclip", "-selection", "clipboard", "-o"}), expected);
}

// The same run through an OpenAI-compatible service on this computer that takes no key.
TEST_F(FullRunTest, AnOpenAiCompatibleServiceStreamsAndTypesTheSame) {
    write_profile(200);
    const std::string answer = "Sure! Here's the note:\n\nDear team,\nSee you on Friday. Жанна ✓\n";
    const std::string expected = "Dear team,\nSee you on Friday. Жанна ✓";

    const std::string window = start_app(answer, /*chat_completions=*/true);
    ASSERT_FALSE(window.empty()) << "no Penwright window";
    ASSERT_NO_FATAL_FAILURE(start_recorder());

    start_run(window);
    const auto& keys = wait_for_characters(characters(expected), 60s);
    screenshot("openai_compatible_run");
    EXPECT_EQ(testing::typed_text(keys), expected);
    EXPECT_EQ(run({"xclip", "-selection", "clipboard", "-o"}), expected);
}

// An answer in Markdown, typed as plain text by default, or as written when
// settings.json says so.
const std::string MARKDOWN_ANSWER =
    "# Plan\n\nRead **the [guide](https://example.com/a_b)** first:\n\n```\nmake all # *now*\n```\n\n- bring `notes`";

TEST_F(FullRunTest, AMarkdownAnswerIsTypedAsPlainText) {
    write_profile(200);
    const std::string expected =
        "Plan\n\nRead the guide (https://example.com/a_b) first:\n\nmake all # *now*\n\n- bring notes";

    const std::string window = start_app(MARKDOWN_ANSWER);
    ASSERT_FALSE(window.empty()) << "no Penwright window";
    ASSERT_NO_FATAL_FAILURE(start_recorder());

    start_run(window);
    const auto& keys = wait_for_characters(characters(expected), 60s);
    screenshot("markdown_as_plain_text");
    EXPECT_EQ(testing::typed_text(keys), expected);
    EXPECT_EQ(run({"xclip", "-selection", "clipboard", "-o"}), expected);
}

TEST_F(FullRunTest, AsWrittenInTheSettingsFileTypesTheMarkdownUnchanged) {
    write_profile(200);
    std::ofstream(root_ / "Penwright" / "settings.json", std::ios::binary) << R"({"text_format": "as_written"})";

    const std::string window = start_app(MARKDOWN_ANSWER);
    ASSERT_FALSE(window.empty()) << "no Penwright window";
    ASSERT_NO_FATAL_FAILURE(start_recorder());

    start_run(window);
    const auto& keys = wait_for_characters(characters(MARKDOWN_ANSWER), 60s);
    EXPECT_EQ(testing::typed_text(keys), MARKDOWN_ANSWER);
}

// Presses of character keys that the X server made after `server_ms`.
std::size_t presses_after(const std::vector<testing::RecordedKey>& keys, std::uint32_t server_ms) {
    std::size_t n = 0;
    for (const auto& k : testing::character_presses(keys)) n += k.server_ms > server_ms;
    return n;
}

// Every key event after `server_ms`: "+" a press, "-" a release, its keysym and
// its time after `server_ms`, for a failure message.
std::string events_after(const std::vector<testing::RecordedKey>& keys, std::uint32_t server_ms) {
    std::string out;
    for (const auto& k : keys)
        if (k.server_ms > server_ms)
            out += (k.press ? " +" : " -") + std::to_string(k.keysym) + "@" + std::to_string(k.server_ms - server_ms);
    return out;
}

TEST_F(FullRunTest, StopEndsTheTypingAtOnce) {
    write_profile(60);  // about 0.2 s a character
    const std::string window = start_app(slow_answer());
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(start_recorder());

    start_run(window);
    wait_for_characters(6, 30s);
    testing::TitleWatch title(app_window_);
    click_run_button(window);  // STOP stands where Start stood
    const auto stopped_at = title.wait_for("Penwright", 30s);
    ASSERT_TRUE(stopped_at) << "the run did not end after STOP; " << seen();
    // The key already on its way when STOP was taken may still arrive; nothing after it.
    const auto& keys = recorder_->drain(2s);
    EXPECT_LE(presses_after(keys, *stopped_at), 1u)
        << "keystrokes went on after STOP; after it (keysym@ms):" << events_after(keys, *stopped_at);
    EXPECT_LT(testing::character_presses(keys).size(), characters(slow_answer()));
}

// Penwright's own window has the focus when typing would begin: the run waits
// for the user to click into another window, types there, and Escape pressed in
// that window stops it without reaching it.
TEST_F(FullRunTest, WaitsForAnotherWindowAndEscapeStopsItFromThere) {
    write_profile(60);
    const std::string window = start_app(slow_answer());
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(start_recorder());
    run({"xdotool", "windowfocus", "--sync", window});

    start_run(window);
    wait_for_title("Penwright - waiting for a window");
    screenshot("waiting_for_a_window");
    EXPECT_EQ(testing::character_presses(recorder_->drain(500ms)).size(), 0u) << "typed into its own window?";

    ASSERT_TRUE(recorder_->focus());
    wait_for_characters(4, 10s);
    screenshot("typing_with_esc_hint");
    testing::TitleWatch title(app_window_);
    run({"xdotool", "key", "Escape"});
    const auto stopped_at = title.wait_for("Penwright", 30s);
    ASSERT_TRUE(stopped_at) << "the run did not end after Escape; " << seen();
    const auto& keys = recorder_->drain(2s);
    EXPECT_LE(presses_after(keys, *stopped_at), 1u)
        << "keystrokes went on after Escape; after it (keysym@ms):" << events_after(keys, *stopped_at);
    for (const auto& k : keys) EXPECT_NE(k.keysym, 0xff1bu) << "the Escape reached the window";
}

// With "Show the text before typing" on, Start writes the text into a box on
// the main screen; nothing is typed before "Type it". The text edited there is
// typed, after the countdown, into the window the user clicks into, and copied.
TEST_F(FullRunTest, ATextShownFirstIsTypedAsEdited) {
    write_profile(200);
    std::ofstream(root_ / "Penwright" / "settings.json", std::ios::binary) << R"({"review_first": true})";
    const std::string window = start_app("Dear team,\nI can't make Thursday's meeting.");
    ASSERT_FALSE(window.empty()) << "no Penwright window";
    ASSERT_NO_FATAL_FAILURE(start_recorder());

    start_run(window);
    wait_for_title("Penwright - text ready");
    EXPECT_EQ(testing::character_presses(recorder_->drain(500ms)).size(), 0u) << "typed before Type it";
    screenshot("review_text_ready");

    run({"xdotool", "windowfocus", "--sync", window});
    run({"xdotool", "mousemove", "--window", window, std::to_string(REVIEW_TEXT_X), std::to_string(REVIEW_TEXT_Y),
         "sleep", "0.2", "click", "1", "sleep", "0.3", "key", "ctrl+End", "sleep", "0.2", "type", " Sorry!"});
    run({"xdotool", "mousemove", "--window", window, std::to_string(TYPE_IT_X), std::to_string(RUN_BUTTON_Y), "sleep",
         "0.2", "click", "1"});
    // Penwright has the focus: the typing waits for the user's window.
    wait_for_title("Penwright - waiting for a window");
    ASSERT_TRUE(recorder_->focus());
    const std::string expected = "Dear team,\nI can't make Thursday's meeting. Sorry!";
    const auto& keys = wait_for_characters(characters(expected), 60s);
    EXPECT_EQ(testing::typed_text(keys), expected);
    EXPECT_EQ(run({"xclip", "-selection", "clipboard", "-o"}), expected);
}

// The window draws only frames that look different; what another window covered
// is drawn again all the same when that window goes.
TEST_F(FullRunTest, WhatAnotherWindowCoveredIsDrawnAgain) {
    write_profile(60);
    const std::string window = start_app("unused");
    ASSERT_FALSE(window.empty());
    const auto pixel = [this] {  // inside the instructions box, under the recorder's window while it is there
        return run({"import", "-window", "root", "-crop", "1x1+300+150", "-depth", "8", "txt:-"});
    };
    ASSERT_NO_FATAL_FAILURE(start_recorder());
    ASSERT_NE(pixel().find("#FFFFFF"), std::string::npos) << "the recorder's white window covers it";
    recorder_.reset();
    EXPECT_TRUE(eventually([&] { return pixel().find("#FFFFFF") == std::string::npos; }, 20s))
        << "still white where the recorder's window was: " << pixel();
    screenshot("uncovered");
}

TEST_F(FullRunTest, ClosingTheWindowExitsWithStatusZero) {
    write_profile(60);
    const std::string window = start_app("unused");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(testing::request_window_close(std::stoul(window)));
    EXPECT_EQ(app_->wait_exit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace penwright
