/*
 * Checks that a thinking block at the head of an answer is cut off together with the blanks around
 * it, for a whole answer and for one that arrives in pieces. The table fixes the results of
 * drop_leading_thinking by hand. Two stream tests then take that function as their reference, so
 * they prove only that both forms agree, while the last two check hand-written stream output and
 * states. A stream is fed piece by piece and then finished, and unclosed() is read only after
 * finish().
 */
#include "generation/leading_thinking.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace penwright {
namespace {

struct WholeCase {
    const char* name;
    std::string answer;
    // A case that gives just the text leaves the second member at its default; NeverClosed sets it
    // to true because its block runs to the end of the answer.
    AnswerAfterThinking expected;
    friend void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }
};

class LeadingThinking : public ::testing::TestWithParam<WholeCase> {};

TEST_P(LeadingThinking, IsDroppedWithTheBlankLinesAfterIt) {
    EXPECT_EQ(drop_leading_thinking(GetParam().answer), GetParam().expected);
}

// Blanks before a block go only when a block follows: NoThinking keeps its two leading line feeds.
// The closing tag must match the opening one, so TheOtherClosingTagDoesNotClose loses all its text
// and is flagged, while ClosedAndNothingAfter is empty without the flag.
INSTANTIATE_TEST_SUITE_P(
    Answers, LeadingThinking,
    ::testing::Values(
        WholeCase{"ThinkBlock", "<think>Sam likes cake.</think>\n\nDear Sam,\nHi.", {"Dear Sam,\nHi."}},
        WholeCase{"ThinkingBlock", "<thinking>\nhmm\n</thinking>\r\n\r\n  Dear Sam,", {"Dear Sam,"}},
        WholeCase{"BlanksBeforeIt", " \n\t\r\n<think>x</think>Dear Sam,", {"Dear Sam,"}},
        WholeCase{"EmptyBlock", "<think></think>\n\nHi.", {"Hi."}},
        WholeCase{"TagsInsideTheBlockAreThoughts", "<think>a <think> b <thinking></think>Hi.", {"Hi."}},
        WholeCase{"OnlyTheFirstBlockIsThinking", "<think>a</think>\n<think>b</think>", {"<think>b</think>"}},
        WholeCase{"TheOtherClosingTagDoesNotClose", "<thinking>a</think>b", {"", true}},
        WholeCase{"NeverClosed", "<think>Let me see. Sam likes", {"", true}},
        WholeCase{"ClosedAndNothingAfter", "<think>a</think>\n\n", {""}},
        WholeCase{"AMentionLaterIsTheAnswer", "Use <think> to think.</think>", {"Use <think> to think.</think>"}},
        WholeCase{"TextBeforeTheTagIsTheAnswer", "So <think>a</think>b", {"So <think>a</think>b"}},
        WholeCase{"UpperCaseIsNoTag", "<THINK>a</THINK>b", {"<THINK>a</THINK>b"}},
        WholeCase{"OnlyTheStartOfATag", "  <thin", {"  <thin"}},
        WholeCase{"ALikeTag", "<thinker>a</thinker>", {"<thinker>a</thinker>"}},
        WholeCase{"NoThinking", "\n\nDear Sam,\n", {"\n\nDear Sam,\n"}}, WholeCase{"Empty", "", {""}}));

// Everything the stream gives for the answer cut at `cuts` (ascending offsets).
struct Streamed {
    std::string text;
    bool unclosed = false;
};

Streamed stream_in_pieces(std::string_view answer, const std::vector<std::size_t>& cuts) {
    LeadingThinkingStream stream;
    Streamed out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // The offsets are unsigned, so a cut below the one before it would wrap and feed the whole
        // rest of the answer.
        out.text += stream.feed(answer.substr(from, cut - from));
        from = cut;
    }
    out.text += stream.feed(answer.substr(from));
    // Text that may still become a tag is held back, so an answer that ends in half a tag is
    // complete only with what finish() returns.
    out.text += stream.finish();
    out.unclosed = stream.unclosed();
    return out;
}

void expect_same_as_whole(const std::string& answer, const std::vector<std::size_t>& cuts) {
    const AnswerAfterThinking whole = drop_leading_thinking(answer);
    const Streamed streamed = stream_in_pieces(answer, cuts);
    // ASSERT_EQ leaves only this helper, so the loops of the callers go on and report further
    // mismatches too.
    ASSERT_EQ(streamed.text, whole.text) << ::testing::PrintToString(answer);
    ASSERT_EQ(streamed.unclosed, whole.unclosed) << ::testing::PrintToString(answer);
}

TEST(LeadingThinkingStream, EqualsTheWholeFormCutAtEveryByte) {
    const std::vector<std::string> answers{
        "  \r\n<think>Sam likes cake. </thin </think>\n \nDear Sam,\n",
        "<thinking>a</think></thinking>\t\n<think>b</think>",
        "<think>never closed </think",
        "Dear <think>Sam</think>",
        " <thin",
    };
    for (const std::string& answer : answers) {
        // Both ends are included: cut 0 makes the first piece empty, and a cut at the size makes
        // the last one empty.
        for (std::size_t cut = 0; cut <= answer.size(); ++cut) expect_same_as_whole(answer, {cut});
    }
}

TEST(LeadingThinkingStream, EqualsTheWholeFormForRandomAnswersInRandomPieces) {
    // Fragments can join into a whole tag, as "<thin" and "king>" do, or stay a near miss.
    const std::vector<std::string> material{"<think>", "</think>", "<thinking>", "</thinking>", "<",    ">",     "/",
                                            "<thin",   "king>",    "</",         "think",       " ",    "\t",    "\r\n",
                                            "\n\n",    "\n",       "Dear Sam,",  "x",           "\xC3", "\u00E9"};
    std::mt19937 rng{20260301};
    std::uniform_int_distribution<std::size_t> count(0, 10);
    std::uniform_int_distribution<std::size_t> pick(0, material.size() - 1);
    std::uniform_int_distribution<std::size_t> step(1, 5);
    for (int round = 0; round < 20000; ++round) {
        std::string answer;
        for (std::size_t n = count(rng); n > 0; --n) answer += material[pick(rng)];
        std::vector<std::size_t> cuts;
        // Steps of at least 1 keep the cuts ascending. For 7 bytes and steps 3, 2 and 4 the cuts
        // are 3 and 5, as 9 is past the end.
        for (std::size_t at = step(rng); at < answer.size(); at += step(rng)) cuts.push_back(at);
        expect_same_as_whole(answer, cuts);
    }
}

TEST(LeadingThinkingStream, PassesNoByteOfTheBlockOnAndTheAnswerAsItComes) {
    LeadingThinkingStream stream;
    std::vector<std::string> pieces;
    for (const char* piece : {" <thi", "nk>Sam likes ", "cake.</th", "ink>\n", "\nDear", " Sam,"}) {
        pieces.push_back(stream.feed(piece));
    }
    pieces.push_back(stream.finish());
    // The line feeds after the block come in two pieces and both are dropped, so the fifth piece
    // gives just "Dear".
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "", "", "", "Dear", " Sam,", ""}));
}

TEST(LeadingThinkingStream, SaysWhenTheBlockBeginsAndEnds) {
    LeadingThinkingStream stream;
    const auto state = [&stream] { return std::pair{stream.began(), stream.thinking()}; };
    stream.feed("\n<thi");
    // Half a tag does not count as a beginning, since the next bytes could still make it plain
    // text.
    EXPECT_EQ(state(), std::pair(false, false));
    stream.feed("nking>Hmm");
    EXPECT_EQ(state(), std::pair(true, true));
    stream.feed("</thinking>Dear");
    EXPECT_EQ(state(), std::pair(true, false));

    LeadingThinkingStream plain;
    plain.feed("Dear <think>");
    EXPECT_FALSE(plain.began());

    LeadingThinkingStream unclosed;
    unclosed.feed("<think>Hmm");
    EXPECT_EQ(unclosed.finish(), "");
    EXPECT_TRUE(unclosed.unclosed());
    // finish() ends the thinking state even without a closing tag, which leaves unclosed() to tell
    // the difference.
    EXPECT_FALSE(unclosed.thinking());
}

}  // namespace
}  // namespace penwright
