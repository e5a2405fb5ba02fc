/*
 * Checks that an answer cleaned piece by piece comes out the same as one cleaned whole.
 * clean_response is the yardstick, so these tests say nothing about whether its rules are right,
 * only that the cuts make no difference. Two tests compare the joined text for many cuts; the last
 * two fix which text is given back at which feed. All of them go through clean_in_pieces, which
 * uses a new StreamCleanup per answer.
 */
#include "generation/stream_cleanup.hpp"

#include <random>

#include <gtest/gtest.h>

#include "generation/response_cleanup.hpp"

namespace penwright {
namespace {

// Feeds `answer` cut at `cuts` (ascending byte offsets) and returns the pieces
// given back, the final one included.
std::vector<std::string> clean_in_pieces(std::string_view answer, std::string_view instructions,
                                         const std::vector<std::size_t>& cuts) {
    StreamCleanup cleanup{std::string{instructions}};
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Cuts must ascend and stay within the answer, or the subtraction wraps or substr throws.
        // Cuts {5, 12} feed bytes 0 to 5, 5 to 12 and the rest; with finish() that makes four
        // pieces.
        out.push_back(cleanup.feed(answer.substr(from, cut - from)));
        from = cut;
    }
    out.push_back(cleanup.feed(answer.substr(from)));
    out.push_back(cleanup.finish());
    return out;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
}

// Random answers from the material clean_response reacts to: the opening phrases,
// the line prefixes, colons, "the", the instructions, blank and Unicode white
// space, every kind of line end, non-ASCII and broken UTF-8.
std::string random_answer(std::mt19937& rng, std::string_view instructions) {
    // Built once, on the first call. It takes in both tables, so a phrase or prefix added there is
    // tried here without further work.
    static const std::vector<std::string> pieces = [] {
        std::vector<std::string> p{"Dear Sam,",    "the",        "The",  ":",    " ",      "  ",     "\t",
                                   "\n",           "\r\n",       "\r",   "\n\n", "\u00A0", "\u3000", "\u2028",
                                   "caf\u00E9",    "\U0001F600", "\xC3", "\xFF", "x",      "Okay",   "HERE IS ",
                                   "here\u2019s ", "I will",     "a",    "!"};
        for (std::string_view phrase : PREAMBLE_PHRASES) p.emplace_back(phrase);
        for (std::string_view prefix : META_LINE_PREFIXES) p.emplace_back(prefix);
        return p;
    }();
    std::uniform_int_distribution<std::size_t> count(0, 14);
    // The upper bound is included: the index one past the last piece stands for the instructions,
    // which change from call to call and so cannot sit in the static list.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size());
    std::string answer;
    for (std::size_t n = count(rng); n > 0; --n) {
        const std::size_t i = pick(rng);
        answer += i == pieces.size() ? std::string{instructions} : pieces[i];
    }
    return answer;
}

std::vector<std::size_t> random_cuts(std::mt19937& rng, std::size_t size) {
    std::vector<std::size_t> cuts;
    std::uniform_int_distribution<std::size_t> step(1, 6);
    // Steps of 1 to 6 bytes put cuts inside phrases, "\r\n" pairs and multi-byte characters. Steps
    // 4, 3 and 5 over 10 bytes give cuts at 4 and 7.
    for (std::size_t at = step(rng); at < size; at += step(rng)) cuts.push_back(at);
    return cuts;
}

TEST(StreamCleanup, EqualsTheWholeCleanUpForRandomAnswersInRandomPieces) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 rng{20261216};
    const std::vector<std::string> instruction_texts{"Write a note to Sam", "", " ", "the", "x:"};
    for (int round = 0; round < 20000; ++round) {
        // Takes the five texts in turn, 4000 rounds each.
        const std::string& instructions = instruction_texts[static_cast<std::size_t>(round) % instruction_texts.size()];
        const std::string answer = random_answer(rng, instructions);
        const std::vector<std::size_t> cuts = random_cuts(rng, answer.size());
        ASSERT_EQ(joined(clean_in_pieces(answer, instructions, cuts)), clean_response(answer, instructions))
            << "answer: " << ::testing::PrintToString(answer)
            << " instructions: " << ::testing::PrintToString(instructions);
    }
}

TEST(StreamCleanup, EqualsTheWholeCleanUpCutAtEveryByte) {
    const std::vector<std::string> answers{
        "Here is the note you asked for:\r\n\r\nDear Sam,\r\nSee you.\r\n",
        "Below is Here is a Okay:\n\nFirst.\n\n\nSecond.\r",
        "Write a note to Sam\n  \u3000Dear Sam,  \n\n",
        "Answer: The sky: blue\nIt is.\n\xC3",
    };
    for (const std::string& answer : answers) {
        // Includes 0 and the full size, where the first or the last feed is empty.
        for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
            EXPECT_EQ(joined(clean_in_pieces(answer, "Write a note to Sam", {cut})),
                      clean_response(answer, "Write a note to Sam"))
                << ::testing::PrintToString(answer) << " cut at " << cut;
        }
    }
}

// The line feed after "Dear Sam," is held back until more text follows, because one at the very
// end of an answer is dropped. That is why it comes out with "See ", and why the one after "Bye"
// never does.
TEST(StreamCleanup, PassesTextOnOnceTheFirstKeptLineIsComplete) {
    const auto pieces = clean_in_pieces("Here is the note:\n\nDear Sam,\nSee you soon.\r\nBye\n", "Write a note",
                                        {9, 19, 29, 33, 46, 48});
    // "Here is t", "he note:\n\n", "Dear Sam,\n", "See ", "you soon.\r\nBy", "e\n", "" + finish
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "", "Dear Sam,", "\nSee ", "you soon.\nBy", "e", "", ""}));
}

// By the second feed "Here is " is already complete, yet nothing comes out: the line could still
// end in a colon and be dropped whole. finish() settles that and gives back all the text.
TEST(StreamCleanup, HoldsTheStartUntilTheAnswerEndsWhenNoLineIsComplete) {
    const auto pieces = clean_in_pieces("Here is Dear Sam, see you", "Write a note", {5, 12});
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "", "", "Dear Sam, see you"}));
}

}  // namespace
}  // namespace penwright
