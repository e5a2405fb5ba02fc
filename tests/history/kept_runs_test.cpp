/*
 * Checks how runs are kept, found, listed, searched, summed and removed, going only through the
 * public calls of RunHistory. The tests on the fixture store runs in a database file under the
 * scratch folder, mostly starting from finished_run and changing just the members that matter to
 * the case. The id returned by add ties the steps together: it is copied into the expected KeptRun
 * before comparing, and into the changed one before update. Listings are mostly compared as plain
 * ids, so one comparison covers both which runs came back and in what order.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/run_history.hpp"
#include "history_fixture.hpp"

namespace penwright {
namespace {

using testing::finished_run;
using testing::HistoryTest;

class KeptRuns : public HistoryTest {};

// Keeps the order of the summaries, so comparing the result also checks the sorting.
std::vector<std::int64_t> ids_of(const std::vector<RunSummary>& summaries) {
    std::vector<std::int64_t> ids;
    for (const RunSummary& summary : summaries) ids.push_back(summary.id);
    return ids;
}

TEST(RunEndingWords, EveryEndingReadsBackFromItsWord) {
    // The endings are listed by hand; a new RunEnding is not covered until it is added here.
    for (const RunEnding ending : {RunEnding::UnderWay, RunEnding::Done, RunEnding::LengthLimit, RunEnding::Stopped,
                                   RunEnding::Failed, RunEnding::Copied}) {
        EXPECT_EQ(ending_from_word(ending_word(ending)), ending) << ending_word(ending);
    }
    // The round trip above would still pass if a word changed in both directions at once, so one
    // spelling is pinned outright.
    EXPECT_EQ(ending_word(RunEnding::LengthLimit), "length_limit");
    // Words match exactly, including case: the enumerator's own spelling is not its word, and an
    // unknown word gives nullopt instead of some default ending.
    EXPECT_EQ(ending_from_word("Done"), std::nullopt);
    EXPECT_EQ(ending_from_word(""), std::nullopt);
}

TEST_F(KeptRuns, AddedRunsReadBackWholeAfterReopening) {
    KeptRun whole = finished_run(1, 1'800'000'000);
    whole.text = "Grüße, 你好 😀\r\nline two";
    // The length has to be given: from the bare literal the string would end at the leading zero
    // byte and add nothing. The 18 bytes are the zero and the 17 characters after it, so a text
    // cut at its first zero fails the comparison below.
    whole.text += std::string{"\0after a zero byte", 18};
    whole.error = "The service said no.";
    whole.ending = RunEnding::Failed;
    KeptRun sparse;  // no tokens, empty texts, under way
    // A negative start time must come back unchanged too.
    sparse.started_at = -5;

    std::int64_t whole_id = 0;
    std::int64_t sparse_id = 0;
    {
        // This history is closed at the end of the block, so the finds below read what reached the
        // file and not something held in memory.
        RunHistory history = open_history();
        whole_id = history.add(whole).value();
        sparse_id = history.add(sparse).value();
        EXPECT_NE(whole_id, sparse_id);
    }
    RunHistory history = open_history();
    // Equality covers the id, which only add can tell, so the expected runs take it over first.
    whole.id = whole_id;
    sparse.id = sparse_id;
    EXPECT_EQ(history.find(whole_id).value(), whole);
    EXPECT_EQ(history.find(sparse_id).value(), sparse);
    // An id that no run has is a successful search with an empty result, not an error: value()
    // holds nullopt.
    EXPECT_EQ(history.find(sparse_id + 100).value(), std::nullopt);
}

TEST_F(KeptRuns, UpdateWritesEveryMemberAndKeepsTheOtherRuns) {
    RunHistory history = open_history();
    const std::int64_t first = history.add(finished_run(1, 100)).value();
    KeptRun typing;
    typing.started_at = 200;
    typing.instructions = "Write";
    typing.tokens_in = 5;
    typing.id = history.add(typing).value();

    // Built with another number and start time, so the texts, the times and the token counts
    // differ from the run first added. An update that skipped one of them would leave the old
    // value and fail the comparison.
    KeptRun ended = finished_run(9, 300);
    ended.id = typing.id;
    // The stored run has 5 here, so the update must also be able to clear a value, not just
    // replace it.
    ended.tokens_in = std::nullopt;
    ended.ending = RunEnding::Stopped;
    ASSERT_TRUE(history.update(ended));
    EXPECT_EQ(history.find(typing.id).value(), ended);
    // Rebuilt from the same arguments as the first run; an update that reached beyond its own id
    // would show up here.
    KeptRun untouched = finished_run(1, 100);
    untouched.id = first;
    EXPECT_EQ(history.find(first).value(), untouched);

    // Updating an id that has no run is an error in words, and does not quietly add a run.
    KeptRun gone = ended;
    gone.id = typing.id + 100;
    const auto refused = history.update(gone);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("no longer"), std::string::npos) << refused.error();
}

TEST_F(KeptRuns, ListIsNewestFirstWithTiesByIdAndStopsAtTheLimit) {
    RunHistory history = open_history();
    const std::int64_t old_run = history.add(finished_run(1, 100)).value();
    const std::int64_t tie_a = history.add(finished_run(2, 300)).value();
    const std::int64_t newest = history.add(finished_run(3, 500)).value();
    const std::int64_t tie_b = history.add(finished_run(4, 300)).value();

    // Start times sort first, downwards: 500, 300, 300, 100. The two runs at 300 are then ordered
    // by id, the later added tie_b before tie_a.
    EXPECT_EQ(ids_of(history.list().value()), (std::vector{newest, tie_b, tie_a, old_run}));
    // The limit of 2 falls between the two tied runs, so it also shows that ties are settled
    // before the list is cut.
    EXPECT_EQ(ids_of(history.list({}, 2).value()), (std::vector{newest, tie_b}));
    // A limit of 0 means no runs, not an unlimited list.
    EXPECT_TRUE(history.list({}, 0).value().empty());
}

TEST_F(KeptRuns, SummaryShowsTheRunWithoutItsText) {
    RunHistory history = open_history();
    KeptRun run = finished_run(1, 100);
    // The first two lines hold only white space and are passed over; the third loses the spaces on
    // both sides and its carriage return, which leaves "Write to Grete".
    run.instructions = "\n  \t\r\n  Write to Grete   \r\nthen more";
    run.text = "Grüße 😀!";  // 8 code points in 13 bytes
    // Differs from the length of the text on purpose: the summary carries both numbers, and a
    // mix-up of 3 and 8 would be seen.
    run.typed_characters = 3;
    run.tokens_out = std::nullopt;
    run.ending = RunEnding::LengthLimit;
    run.id = history.add(run).value();

    EXPECT_EQ(history.list().value(), (std::vector{RunSummary{
                                          .id = run.id,
                                          .started_at = 100,
                                          .first_line = "Write to Grete",
                                          .model = "model-1",
                                          .tokens_in = 101,
                                          .tokens_out = std::nullopt,
                                          .ending = RunEnding::LengthLimit,
                                          .typed_characters = 3,
                                          .text_characters = 8,
                                      }}));

    // An update changes what the list shows.
    run.instructions = "Other";
    run.text = "";
    ASSERT_TRUE(history.update(run));
    const RunSummary after = history.list().value().at(0);
    EXPECT_EQ(after.first_line, "Other");
    EXPECT_EQ(after.text_characters, 0);
}

TEST_F(KeptRuns, FirstLineIsCutAt200BytesOnACharacterBoundary) {
    struct Case {
        const char* name;
        std::string instructions;
        std::string first_line;
    };
    // The limit counts bytes, but a character is never split. With 199 letters and a two-byte "ü"
    // the cut at 200 would fall inside the "ü", so all of it is dropped and 199 bytes remain. With
    // 196 letters and a four-byte emoji the character ends exactly at 200 and stays, while the "z"
    // after it goes.
    const std::string a199(199, 'a');
    const std::string a200(200, 'a');
    const std::vector<Case> cases = {
        {"exactly 200 bytes", a200 + "\nrest", a200},
        {"ASCII over 200 bytes", a200 + "bcd", a200},
        {"two-byte character across the cut", a199 + "ü", a199},
        {"four-byte character across the cut", std::string(198, 'a') + "😀", std::string(198, 'a')},
        {"character ending at the cut", std::string(196, 'a') + "😀" + "z", std::string(196, 'a') + "😀"},
        {"only blank lines", "\n \n\t\n", ""},
        {"empty", "", ""},
    };
    RunHistory history = open_history();
    for (const Case& c : cases) {
        KeptRun run = finished_run(1, 100);
        run.instructions = c.instructions;
        const std::int64_t id = history.add(run).value();
        const auto listed = history.list({}, 1).value();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].id, id);
        EXPECT_EQ(listed[0].first_line, c.first_line) << c.name;
        // Removing the run leaves the history empty for the next case.
        ASSERT_TRUE(history.remove(id));
    }
}

TEST_F(KeptRuns, SearchFindsTheWordsAsTypedInInstructionsOrText) {
    RunHistory history = open_history();
    // Both searched members are replaced, so a hit can only come from the words given here. The
    // start time is the same for all, which leaves the order to the ids.
    const auto add = [&](std::string instructions, std::string text) {
        KeptRun run = finished_run(0, 100);
        run.instructions = std::move(instructions);
        run.text = std::move(text);
        return history.add(run).value();
    };
    const std::int64_t letter = add("Write a LETTER to Anna", "Dear Anna,");
    const std::int64_t percent = add("Raise by 50% now", "ok");
    const std::int64_t underscore = add("name it snake_case", "ok");
    const std::int64_t backslash = add("a path C:\\Temp\\new", "ok");
    const std::int64_t umlaut = add("Über alles", "Straße");
    const std::int64_t quote = add("it's done", "ok");

    struct Case {
        std::string search;
        std::vector<std::int64_t> found;  // newest first: by id, as all start together
    };
    // The characters "%" and "_" are wildcards in SQL's LIKE, and here they must stand for
    // themselves. As wildcards, "5%now" would find "Raise by 50% now" and "s_ake" would find
    // "snake_case". The backslash is an ordinary character as well, and a quote must not end the
    // SQL text.
    const std::vector<Case> cases = {
        {"letter", {letter}}, {"dear anna", {letter}},  // in the text only
        {"ANNA", {letter}},   {"%", {percent}},        {"50%", {percent}},
        {"5%now", {}},        {"_", {underscore}},     {"e_c", {underscore}},
        {"s_ake", {}},        {"\\", {backslash}},     {"\\T", {backslash}},
        {"\\%", {}},          {"it's", {quote}},       {"'; DROP TABLE runs; --", {}},
        {"über", {}},  // only ASCII letters are folded
        {"Über", {umlaut}},   {"straße", {umlaut}},    {"nowhere", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids_of(history.list(c.search).value()), c.found) << "search: " << c.search;
    }
    // An empty search lists everything, and all six runs are still there after the searches that
    // contain SQL.
    EXPECT_EQ(history.list().value().size(), 6u);
    // Four runs have the text "ok". The umlaut run lies between the two found here but does not
    // match, so the limit must count matches and not the rows looked at.
    EXPECT_EQ(ids_of(history.list("ok", 2).value()), (std::vector{quote, backslash}));
}

TEST_F(KeptRuns, RemovingDeletesOneOrAllOrTheOlderRuns) {
    RunHistory history = open_history();
    ASSERT_TRUE(history.add(finished_run(1, 100)));
    ASSERT_TRUE(history.add(finished_run(2, 199)));
    const std::int64_t at_200 = history.add(finished_run(3, 200)).value();
    const std::int64_t at_300 = history.add(finished_run(4, 300)).value();
    const std::int64_t saved = history.save_instructions("Kept", "apart from the runs").value();

    ASSERT_TRUE(history.remove(at_300));
    EXPECT_EQ(history.find(at_300).value(), std::nullopt);
    EXPECT_TRUE(history.remove(at_300)) << "a run already gone is no failure";

    // The bound itself is kept: the runs at 100 and 199 go, the one at 200 stays. The result is
    // the number of runs removed, and 0 when there was nothing to remove.
    EXPECT_EQ(history.remove_older_than(200).value(), 2);
    EXPECT_EQ(ids_of(history.list().value()), (std::vector{at_200}));
    EXPECT_EQ(history.remove_older_than(200).value(), 0);

    // Clearing the runs must leave the saved instructions alone, though both are kept through the
    // same history.
    ASSERT_TRUE(history.remove_all());
    EXPECT_TRUE(history.list().value().empty());
    const auto instructions = history.saved_instructions().value();
    ASSERT_EQ(instructions.size(), 1u);
    EXPECT_EQ(instructions[0].id, saved);
}

TEST_F(KeptRuns, TokensSinceAddUpPerModelAndCountEveryRun) {
    RunHistory history = open_history();
    // ASSERT_TRUE returns from the function it stands in, so the lambda has to return void, and a
    // failure ends only this call and not the test.
    const auto add = [&](std::int64_t started_at, std::string model, std::optional<std::int64_t> in,
                         std::optional<std::int64_t> out) {
        KeptRun run = finished_run(0, started_at);
        run.model = std::move(model);
        run.tokens_in = in;
        run.tokens_out = out;
        ASSERT_TRUE(history.add(run));
    };
    add(99, "b-model", 1000, 1000);  // before the span
    add(100, "b-model", 10, 20);     // at its start
    add(150, "b-model", std::nullopt, 5);
    add(160, "b-model", 7, std::nullopt);
    add(170, "a-model", std::nullopt, std::nullopt);
    add(180, "c-model", 1, 2);

    // Models come sorted by name, although b-model was added first. Missing counts add nothing but
    // their runs still count: b-model has 10 + 7 = 17 in, 20 + 5 = 25 out and 3 runs, and a-model
    // is listed with zeros.
    EXPECT_EQ(history.tokens_since(100).value(), (std::vector<ModelTokens>{
                                                     {.model = "a-model", .tokens_in = 0, .tokens_out = 0, .runs = 1},
                                                     {.model = "b-model", .tokens_in = 17, .tokens_out = 25, .runs = 3},
                                                     {.model = "c-model", .tokens_in = 1, .tokens_out = 2, .runs = 1},
                                                 }));
    // One past the last start time: a model without runs in the span is left out, not listed with
    // zeros.
    EXPECT_TRUE(history.tokens_since(181).value().empty());
}

}  // namespace
}  // namespace penwright
