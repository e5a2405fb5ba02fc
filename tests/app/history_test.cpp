// The history as a user meets it: runs against a real loopback server kept in the
// data folder's database, the History screen's list, search and buttons, the
// saved instructions beside the box, and the choices in Settings.
#include <chrono>
#include <thread>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/history/export_command.hpp"
#include "app/history/history_words.hpp"
#include "app/run/run_controller.hpp"
#include "app/service/settings_file.hpp"
#include "run_screen_fixture.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace penwright::testing {
namespace {

using namespace std::chrono_literals;

class History : public RunScreenTest {
protected:
    // A click, and the frame that shows what it changed.
    void press(std::string_view text) {
        click(text);
        ui.frame();
    }

    void start_with(std::vector<Reply> replies) {
        RunScreenTest::start_with(std::move(replies), "A note to Sam about Friday.\nKeep it short.");
    }

    // Start, the countdown skipped, and frames until the run has ended.
    void run_to_the_end() {
        press("Start Penwright");
        ASSERT_TRUE(in(RunPhase::Countdown)) << ui.screen_text();
        s.runs.current->started -= 4s;
        ASSERT_TRUE(frames_until([&] { return !run_in_progress(s); })) << ui.screen_text();
        ui.frame();
    }

    std::vector<RunSummary> kept_runs() {
        if (!ensure_history_store(s.history)) return {};
        auto rows = s.history.store->list();
        EXPECT_TRUE(rows.has_value());
        return rows.value_or(std::vector<RunSummary>{});
    }

    KeptRun kept(std::int64_t id) {
        if (!ensure_history_store(s.history)) return {};
        auto found = s.history.store->find(id);
        EXPECT_TRUE(found && *found);
        return found && *found ? **found : KeptRun{};
    }

    std::int64_t add(std::string instructions, std::string text, std::int64_t started_at = unix_now()) {
        KeptRun run;
        run.started_at = started_at;
        run.instructions = std::move(instructions);
        run.text = std::move(text);
        run.model = "model-a";
        run.ending = RunEnding::Done;
        run.typed_characters = static_cast<std::int64_t>(run.text.size());
        if (!ensure_history_store(s.history)) return 0;
        return s.history.store->add(run).value_or(0);
    }
};

// A run is kept with its instructions, its text, its model, the service's token
// counts and how it ended; the main screen says what it used; the History screen
// lists it and opens it whole.
TEST_F(History, ARunIsKeptWithWhatItUsedAndShownInTheList) {
    start_with({streamed_answer("Dear Sam, see you on Friday.")});
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "history.sqlite3")) << "begun with the first run";
    run_to_the_end();
    ASSERT_TRUE(in(RunPhase::Done)) << ui.screen_text();
    EXPECT_EQ(typed(), "Dear Sam, see you on Friday.");
    const std::optional<std::string> tokens = token_words(s.runs.current->usage.input, s.runs.current->usage.output);
    ASSERT_TRUE(tokens) << "the stand-in counts the tokens as the service does";
    EXPECT_TRUE(ui.shows(*tokens)) << ui.screen_text();

    const std::vector<RunSummary> rows = kept_runs();
    ASSERT_EQ(rows.size(), 1u);
    const KeptRun run = kept(rows[0].id);
    EXPECT_EQ(run.instructions, "A note to Sam about Friday.\nKeep it short.");
    EXPECT_EQ(run.text, "Dear Sam, see you on Friday.");
    EXPECT_EQ(run.ending, RunEnding::Done);
    EXPECT_EQ(run.typed_characters, 28);
    EXPECT_EQ(run.service, "Anthropic Messages API");
    EXPECT_EQ(run.tokens_in, s.runs.current->usage.input);
    EXPECT_EQ(run.tokens_out, s.runs.current->usage.output);
    EXPECT_LE(std::abs(run.started_at - unix_now()), 60);

    press("History");
    EXPECT_EQ(s.flow.screen, Screen::History);
    EXPECT_TRUE(ui.shows("A note to Sam about Friday.")) << ui.screen_text();
    EXPECT_FALSE(ui.shows("Keep it short.")) << "the list shows the first line";
    EXPECT_TRUE(ui.shows("Typed"));
    EXPECT_TRUE(ui.shows(*tokens));
    press("A note to Sam about Friday.");
    EXPECT_TRUE(ui.shows("Dear Sam, see you on Friday.")) << ui.screen_text();
    EXPECT_TRUE(ui.shows("Keep it short."));

    s.instructions.clear();
    press("Use these instructions");
    EXPECT_EQ(s.flow.screen, Screen::Main);
    EXPECT_EQ(s.instructions, "A note to Sam about Friday.\nKeep it short.");
    ASSERT_EQ(server->requests().size(), 1u);
}

// "Type it again" types the kept text after the usual countdown, puts it on the
// clipboard, asks the service nothing and keeps no second run.
TEST_F(History, TypeItAgainTypesTheKeptTextAfterTheCountdown) {
    start_with({});
    add("Thanks to the team", "Thank you all,\nit was a good week.");
    open(Screen::History);
    press("Thanks to the team");
    press("Type it again");
    EXPECT_EQ(s.flow.screen, Screen::Main);
    EXPECT_TRUE(in(RunPhase::Countdown));
    EXPECT_EQ(clipboard, "Thank you all,\nit was a good week.");
    ui.frame();
    EXPECT_NE(ui.find_containing("Starting in"), nullptr) << ui.screen_text();
    s.runs.current->started -= 4s;
    ASSERT_TRUE(frames_until([&] { return !run_in_progress(s); })) << ui.screen_text();
    EXPECT_TRUE(in(RunPhase::Done));
    EXPECT_EQ(typed(), "Thank you all,\nit was a good week.");
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(kept_runs().size(), 1u);
}

// A run stopped in the middle keeps what arrived and how much of it was typed;
// one that failed keeps the words the user saw.
TEST_F(History, AStoppedOrFailedRunKeepsHowItEnded) {
    start_with(
        {Reply{{std::string{EVENT_STREAM_HEAD} + message_opening() + text_delta("Dear Sam,\nthe plan is"), HOLD_OPEN}},
         Reply{{error_response(400, "invalid_request_error", "prompt is too long")}}});
    press("Start Penwright");
    s.runs.current->started -= 4s;
    ASSERT_TRUE(frames_until([&] { return s.runs.current->typed_characters >= 5; })) << ui.screen_text();
    press("STOP Penwright");
    ui.frame();
    std::vector<RunSummary> rows = kept_runs();
    ASSERT_EQ(rows.size(), 1u);
    KeptRun run = kept(rows[0].id);
    EXPECT_EQ(run.ending, RunEnding::Stopped);
    EXPECT_EQ(run.text, s.runs.current->answer);
    EXPECT_EQ(run.typed_characters, static_cast<std::int64_t>(s.runs.current->typed_characters));
    EXPECT_GE(run.typed_characters, 5);

    std::this_thread::sleep_for(START_LOCK);
    run_to_the_end();
    ASSERT_TRUE(in(RunPhase::Failed)) << ui.screen_text();
    rows = kept_runs();
    ASSERT_EQ(rows.size(), 2u);
    run = kept(rows[0].id);
    EXPECT_EQ(run.ending, RunEnding::Failed);
    EXPECT_EQ(run.error, s.error.text.value_or("")) << "the words on the red line";
    EXPECT_NE(run.error.find("prompt is too long"), std::string::npos) << run.error;
}

// The search finds runs by words of their instructions or text, with no
// character of it special; Delete removes one run, Delete all every run after
// one more question.
TEST_F(History, SearchFindsRunsAndDeleteRemovesThem) {
    start_with({});
    add("Friday report", "All tasks done: 100% of them.", unix_now() - 300);
    add("Reply to Ana", "Dear Ana, thanks for the_invite.", unix_now() - 200);
    add("Weekly plan", "Monday: planning.", unix_now() - 100);
    open(Screen::History);
    for (const char* title : {"Friday report", "Reply to Ana", "Weekly plan"}) EXPECT_TRUE(ui.shows(title)) << title;
    EXPECT_LT(shown("Weekly plan").box.min.y, shown("Friday report").box.min.y) << "newest first";

    const struct {
        const char* search;
        std::vector<const char*> found;
    } CASES[] = {
        {"friday", {"Friday report"}},
        {"100%", {"Friday report"}},
        {"%", {"Friday report"}},
        {"the_invite", {"Reply to Ana"}},
        {"_", {"Reply to Ana"}},
        {"dear ana", {"Reply to Ana"}},
        {"nowhere", {}},
    };
    for (const auto& c : CASES) {
        s.history.view.search = c.search;
        s.history.view.stale = true;
        ui.frame();
        for (const char* title : {"Friday report", "Reply to Ana", "Weekly plan"}) {
            const bool expected = std::find(c.found.begin(), c.found.end(), std::string_view{title}) != c.found.end();
            EXPECT_EQ(ui.shows(title), expected) << c.search << ": " << title;
        }
        if (c.found.empty()) {
            EXPECT_TRUE(ui.shows("No run holds these words."));
        }
    }
    s.history.view.search.clear();
    s.history.view.stale = true;
    ui.frame();

    press("Reply to Ana");
    press("Delete");
    ui.frame();
    EXPECT_FALSE(ui.shows("Reply to Ana")) << ui.screen_text();
    EXPECT_EQ(kept_runs().size(), 2u);

    press("Delete all history");
    EXPECT_EQ(kept_runs().size(), 2u) << "asked once more first";
    press("Keep them");
    EXPECT_EQ(kept_runs().size(), 2u);
    press("Delete all history");
    press("Delete all");
    ui.frame();
    EXPECT_TRUE(kept_runs().empty());
    EXPECT_TRUE(ui.shows("No runs yet. Every run is kept here once it has begun.")) << ui.screen_text();
}

// Instructions saved under a name come back into the box from the list beside
// its label; they can be renamed and deleted, and are there after a restart.
TEST_F(History, SavedInstructionsComeBackIntoTheBox) {
    start_with({});
    EXPECT_EQ(ui.find("Saved instructions"), nullptr) << "no list while nothing is saved";
    s.instructions = "The Friday report for the team, from {clipboard}.";
    ui.frame();
    press("Save instructions");
    ui.frame();  // the name field takes the keyboard
    ui.type("Friday report");
    press("Save");
    EXPECT_FALSE(s.history.trouble) << *s.history.trouble;
    ASSERT_EQ(s.history.saved.size(), 1u) << ui.screen_text();
    restart();
    open(Screen::Main);
    s.instructions.clear();
    ui.frame();
    press("Saved instructions");
    press("Friday report");
    EXPECT_EQ(s.instructions, "The Friday report for the team, from {clipboard}.");

    press("Rename");
    ui.frame();
    ui.press(ImGuiKey_A, /*ctrl=*/true);
    ui.type("Weekly report");
    press("Save");
    ui.frame();
    ASSERT_EQ(s.history.saved.size(), 1u);
    EXPECT_EQ(s.history.saved[0].name, "Weekly report");

    // A name another entry holds is refused, in words under Start.
    s.instructions = "Another task";
    ui.frame();
    press("Save instructions");
    ui.frame();
    ui.press(ImGuiKey_A, /*ctrl=*/true);
    ui.type("Other");
    press("Save");
    ASSERT_EQ(s.history.saved.size(), 2u);
    press("Rename");
    ui.frame();
    ui.press(ImGuiKey_A, /*ctrl=*/true);
    ui.type("OTHER");
    press("Save");
    EXPECT_NE(ui.find_containing("The instructions could not be renamed"), nullptr) << ui.screen_text();
    EXPECT_EQ(s.history.saved.size(), 2u);

    press("Delete");
    ui.frame();
    ASSERT_EQ(s.history.saved.size(), 1u) << "the one picked";
    EXPECT_EQ(s.history.saved[0].name, "Other");
    EXPECT_EQ(ui.find("Weekly report"), nullptr);
}

TEST(HistoryWords, SayWhatARunUsedAndHowItEnded) {
    using Count = std::optional<std::int64_t>;
    EXPECT_EQ(token_words(Count{312}, Count{540}), "312 tokens in, 540 out");
    EXPECT_EQ(token_words(Count{312}, std::nullopt), "312 tokens in");
    EXPECT_EQ(token_words(std::nullopt, Count{540}), "540 tokens out");
    EXPECT_EQ(token_words(std::nullopt, std::nullopt), std::nullopt) << "a service that counts nothing says nothing";

    const struct {
        RunEnding ending;
        std::int64_t typed, total;
        const char* words;
    } CASES[] = {
        {RunEnding::Done, 80, 80, "Typed"},
        {RunEnding::LengthLimit, 80, 80, "Typed, cut at the length limit"},
        {RunEnding::Stopped, 120, 800, "Stopped after 120 of 800 characters"},
        {RunEnding::Failed, 0, 0, "Failed"},
        {RunEnding::Failed, 12, 40, "Failed after 12 of 40 characters"},
        {RunEnding::Copied, 0, 40, "Copied"},
        {RunEnding::UnderWay, 5, 40, "Not finished"},
    };
    for (const auto& c : CASES) EXPECT_EQ(ending_words(c.ending, c.typed, c.total), c.words);

    EXPECT_EQ(model_tokens_words({"claude-haiku-4-5", 522, 110, 3}), "claude-haiku-4-5: 522 in, 110 out (3 runs)");
    EXPECT_EQ(model_tokens_words({"qwen3:8b", 0, 0, 1}), "qwen3:8b: not counted (1 run)");
}

// {clipboard} in the instructions is the clipboard's text when a run starts; a
// clipboard without text sends nothing and says why.
TEST(ClipboardField, IsFilledInOnlyWhereItStands) {
    int reads = 0;
    const auto clipboard = [&reads](std::optional<std::string> text) -> ClipboardReader {
        return [&reads, text] {
            ++reads;
            return text;
        };
    };
    const struct {
        const char* instructions;
        std::optional<std::string> clipboard;
        std::expected<std::string, Trouble> sent;
        int reads;
    } CASES[] = {
        {"Answer this: {clipboard}", "Can you come?", "Answer this: Can you come?", 1},
        {"{clipboard} and {clipboard}", "x", "x and x", 1},
        {"No field here", std::nullopt, "No field here", 0},
        {"{clipboard", "x", "{clipboard", 0},
        {"Answer: {clipboard}", std::nullopt, std::unexpected(Trouble::NoClipboardText), 1},
        {"Answer: {clipboard}", "", std::unexpected(Trouble::NoClipboardText), 1},
        {"Answer: {clipboard}", "{clipboard}", "Answer: {clipboard}", 1},
    };
    for (const auto& c : CASES) {
        reads = 0;
        EXPECT_EQ(fill_in_clipboard(c.instructions, clipboard(c.clipboard)), c.sent) << c.instructions;
        EXPECT_EQ(reads, c.reads) << c.instructions;
    }
}

TEST_F(History, AnEmptyClipboardSendsNothing) {
    start_with({streamed_answer("unused")});
    s.desktop.get_clipboard = [] { return std::optional<std::string>{}; };
    s.instructions = "Answer this: {clipboard}";
    press("Start Penwright");
    EXPECT_FALSE(run_in_progress(s));
    EXPECT_TRUE(ui.shows("The instructions use {clipboard}, but the clipboard holds no text. Nothing was sent."))
        << ui.screen_text();
}

// Settings: runs are kept unless the user says otherwise, for as long as they
// choose; a run made while the history is off is not kept.
TEST_F(History, SettingsChooseWhetherAndHowLongRunsAreKept) {
    start_with({streamed_answer("Dear Sam, see you.")});
    add("An old run", "old", unix_now() - 40 * 24 * 3600);
    add("A new run", "new", unix_now() - 3600);
    s.flow.settings_tab = SettingsTab::History;
    open(Screen::Settings);
    EXPECT_TRUE(ui.shows("Keep a history of runs"));
    press("Forever");
    press("30 days");
    EXPECT_EQ(parse_settings(read_bytes(data_folder() / "settings.json"))->keep_days, 30);
    ASSERT_EQ(kept_runs().size(), 1u) << "runs older than the span go at once";
    EXPECT_EQ(kept_runs()[0].first_line, "A new run");

    press("Keep a history of runs");
    EXPECT_FALSE(parse_settings(read_bytes(data_folder() / "settings.json"))->keep_history);
    open(Screen::Main);
    run_to_the_end();
    ASSERT_TRUE(in(RunPhase::Done)) << ui.screen_text();
    EXPECT_EQ(kept_runs().size(), 1u);
    open(Screen::History);
    EXPECT_TRUE(ui.shows("New runs are not kept. Turn it on in Settings, under History.")) << ui.screen_text();
}

// `penwright --export-history FILE` writes every kept run as a JSON line, oldest
// first, into a file only the user may read; without a file it says how to ask.
TEST_F(History, ExportWritesEveryRunAsAJsonLine) {
    add("Friday report", "All done.", unix_now() - 100);
    add("Reply to Ana", "Dear Ana,\nthanks!", unix_now() - 50);
    const std::string file = (temp.path() / "runs.jsonl").string();
    const char* const argv[] = {"penwright", "--export-history", file.c_str()};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(answer_export_command(3, argv), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Exported 2 runs to " + file + ".\n");
    std::istringstream lines(read_bytes(file));
    std::vector<nlohmann::json> runs;
    for (std::string line; std::getline(lines, line);) runs.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["instructions"], "Friday report");
    EXPECT_EQ(runs[1]["text"], "Dear Ana,\nthanks!");
    EXPECT_EQ(runs[1]["outcome"], "done");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const char* const without_file[] = {"penwright", "--export-history"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(answer_export_command(2, without_file), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("--export-history needs the file to write"),
              std::string::npos);
    const char* const other[] = {"penwright", "--version"};
    EXPECT_EQ(answer_export_command(2, other), std::nullopt);
}

// While a local reasoning model thinks aloud, the screen says so and nothing of
// it is typed.
TEST_F(History, TheModelThinkingIsShownNotTyped) {
    start_with(
        {Reply{{std::string{EVENT_STREAM_HEAD} + message_opening() + text_delta("<think>Sam likes cake"), HOLD_OPEN}}});
    press("Start Penwright");
    s.runs.current->started -= 4s;
    ASSERT_TRUE(frames_until([&] { return ui.shows("The model is thinking..."); })) << ui.screen_text();
    EXPECT_TRUE(s.runs.current->answer.empty());
    press("STOP Penwright");
    EXPECT_TRUE(journal->entries().empty());
}

}  // namespace
}  // namespace penwright::testing
