/*
 * Runs clean_response over tables of answers and compares the result with the exact text expected.
 * One parameterised test body serves the three tables, so a new case is a new row and needs no
 * code. The rows follow two stages: opening phrases are stripped from the very start, then whole
 * leading lines are dropped until one is kept. Both stages run in each call, so a row aimed at the
 * second has to be worded with the first in mind. A last test checks the shape of the phrase table
 * that the first stage scans.
 */
#include "generation/response_cleanup.hpp"

#include <gtest/gtest.h>

namespace penwright {
namespace {

// An aggregate, so a row is filled by position: name, answer, instructions, expected. The last
// three have the same type, so two of them swapped still compile and show up only as a failing
// case.
struct CleanupCase {
    // Held as a bare pointer, which works because the rows pass string literals, and those live as
    // long as the program. It shows up as the parameter's printed value; the test's own name ends
    // in the row's index.
    const char* name;
    // Raw bytes, not necessarily valid UTF-8: some rows hold a lone "\xC3" or "\xFF" to show that
    // such bytes come through unchanged. A row cannot hold a zero byte, since the string built
    // from a literal ends there.
    std::string answer;
    // Empty or blank instructions are cases of their own. Each line contains the empty string, and
    // "Dear Sam," contains a blank, so a plain substring test would drop lines that the rows
    // expect to be kept.
    std::string instructions;
    // The whole output, down to blanks and line ends. "Okay:\r\nLine one\r\nLine two\r\n" has to
    // give "Line one\nLine two": the first line goes, each "\r\n" becomes "\n", and the line feed
    // at the very end is dropped.
    std::string expected;
    // Names the case in test listings.
    friend void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }
};

// Holds no state of its own, so rows cannot influence one another. Its name is what ties the test
// body to the three tables.
class CleanResponse : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(CleanResponse, GivesTheTextToType) {
    const CleanupCase& c = GetParam();
    // For "Okay:\n   First line  \n    indented" the line "Okay:" is dropped and the first kept
    // line loses its three leading blanks. Its trailing blanks and the indent of the next line
    // stay, giving "First line  \n    indented".
    EXPECT_EQ(clean_response(c.answer, c.instructions), c.expected);
}

// Rows depend on this wording, not only on there being some instructions. A leading line that
// contains all of it in any case is dropped, as "WRITE A NOTE TO SAM" is, while "A note to Sam"
// holds only a part and stays. Rewording it means rewording those rows too.
constexpr const char* TASK = "Write a note to Sam";

// Stage 1: stock opening phrases at the very start.
INSTANTIATE_TEST_SUITE_P(
    OpeningPhrases, CleanResponse,
    ::testing::Values(
        CleanupCase{"NothingToStrip", "Dear Sam,\nSee you soon.", TASK, "Dear Sam,\nSee you soon."},
        CleanupCase{"EntryAsWritten", "Here is Dear Sam,", TASK, "Dear Sam,"},
        CleanupCase{"EntryInCapitals", "HERE IS Dear Sam,", TASK, "Dear Sam,"},
        CleanupCase{"EntryInSmallLetters", "here is Dear Sam,", TASK, "Dear Sam,"},
        CleanupCase{"LeadingUnicodeWhiteSpaceBeforeAndAfter", "\u3000\u00A0\n Here is \u2003Dear Sam,", TASK,
                    "Dear Sam,"},
        // "Here is a " loses only "Here is ": entry 1 is tried first, and nothing matches "a short ..." later.
        CleanupCase{"EarlierEntryWinsOverLongerOne", "Here is a short note.\nHi Sam.", TASK, "a short note.\nHi Sam."},
        CleanupCase{"EntryOneBeatsTheAnswerEntry", "Here is the answer to it", TASK, "the answer to it"},
        // Entry 3 matches, then entry 12 matches the shortened text in the same pass.
        CleanupCase{"LaterEntriesTryTheShortenedText", "Below is Here is a note.", TASK, "note."},
        // "Answer: " (the last entry) leaves "Here is ...", which needs a second pass.
        CleanupCase{"AnotherPassAfterAMatch", "Answer: Here is Dear Sam,", TASK, "Dear Sam,"},
        CleanupCase{"ManyPhrasesInARow", "As requested, Here is my Below is your Dear Sam,", TASK, "Dear Sam,"},
        CleanupCase{"TypographicApostropheEntry", "Here\u2019s Dear Sam,", TASK, "Dear Sam,"},
        CleanupCase{"TypographicApostropheAfterYou", "Below you\u2019ll find Dear Sam,", TASK, "Dear Sam,"},
        CleanupCase{"PlainApostropheAfterYou", "Below you'll find Dear Sam,", TASK, "Dear Sam,"},
        // No entry has the plain apostrophe after "Here": the line is left for stage 2, which keeps it.
        CleanupCase{"PlainApostropheAfterHereStays", "Here's the plan.\nWe go.", TASK, "Here's the plan.\nWe go."},
        CleanupCase{"ColonEntries", "The email: Hi Sam, thanks.", TASK, "Hi Sam, thanks."},
        CleanupCase{"AnswerThenSentence", "Answer: The sky is blue.", TASK, "The sky is blue."},
        CleanupCase{"EntryNeedsItsBlank", "Here isn't much to say.\nOk.", TASK, "Ok."},
        CleanupCase{"OnlyAtTheStart", "Dear Sam,\nHere is my note.", TASK, "Dear Sam,\nHere is my note."},
        CleanupCase{"WholeAnswerIsAPhrase", "Here is ", TASK, ""}, CleanupCase{"Empty", "", TASK, ""},
        CleanupCase{"OnlyWhiteSpace", " \r\n\t\u3000", TASK, ""}));

// Stage 2: leading lines that announce the answer.
INSTANTIATE_TEST_SUITE_P(
    LeadingLines, CleanResponse,
    ::testing::Values(
        CleanupCase{"HereIsWithColonInsteadOfBlank", "Here is:\nDear Sam,", TASK, "Dear Sam,"},
        CleanupCase{"AnnouncingLineEmptyLineContent", "Sure, I can help with that:\n\nDear Sam,\nBye.", TASK,
                    "Dear Sam,\nBye."},
        CleanupCase{"OnlyAnAnnouncingLine", "Sure, I can help with that:", TASK, ""},
        CleanupCase{"ColonAfterTrailingBlanks", "My reply:   \nDear Sam,", TASK, "Dear Sam,"},
        // "the" inside "Another" plus a colon: a title line goes, as the rule says.
        CleanupCase{"TheAndColonDropATitle", "Chapter One: Another Day\nIt rained.", TASK, "It rained."},
        CleanupCase{"ColonWithoutTheStays", "Note: bring cake\nIt rained.", TASK, "Note: bring cake\nIt rained."},
        CleanupCase{"TheWithoutColonStays", "Then we left.\nIt rained.", TASK, "Then we left.\nIt rained."},
        CleanupCase{"RepeatedInstructionsAnyCase", "WRITE A NOTE TO SAM\nDear Sam,", TASK, "Dear Sam,"},
        CleanupCase{"InstructionsInsideALine", "So: write a note to Sam, you said\nDear Sam,", TASK, "Dear Sam,"},
        // Matches that overlap a false start: the search must fall back, not skip ahead.
        CleanupCase{"InstructionsAfterAFalseStart", "xx aaab\nDear Sam,", "aab", "Dear Sam,"},
        CleanupCase{"InstructionsAfterAnOverlappingStart", "ababac\nDear Sam,", "abac", "Dear Sam,"},
        CleanupCase{"InstructionsAtTheVeryEnd", "so it goes, as asked: WRITE A NOTE TO SAM\nDear Sam,", TASK,
                    "Dear Sam,"},
        CleanupCase{"PartOfTheInstructionsStays", "A note to Sam\nDear Sam,", TASK, "A note to Sam\nDear Sam,"},
        CleanupCase{"NonAsciiInstructionsCompareWithoutCase", "\u00C9CRIS UNE LETTRE\nCher Sam,",
                    "\u00C9cris une lettre", "Cher Sam,"},
        CleanupCase{"InstructionsAreNotTrimmedForTheTest", "write a note to sam\nDear Sam,", " write a note to sam",
                    "write a note to sam\nDear Sam,"},
        CleanupCase{"EmptyInstructionsKeepTheAnswer", "Dear Sam,\nSee you.", "", "Dear Sam,\nSee you."},
        CleanupCase{"BlankInstructionsKeepLinesWithBlanks", "Dear Sam,\nSee you.", " ", "Dear Sam,\nSee you."},
        CleanupCase{"WhiteSpaceInstructionsKeepTheAnswer", "Dear\tSam,\n\nSee you.", " \t\n\u00A0",
                    "Dear\tSam,\n\nSee you."},
        CleanupCase{"BlankLinesBeforeVanishBetweenStay",
                    "Okay:\n\n  \t\nFirst paragraph.\n\n\nSecond paragraph.\nLet me know if you want changes!", TASK,
                    "First paragraph.\n\n\nSecond paragraph.\nLet me know if you want changes!"},
        CleanupCase{"LaterLinesAreNeverTested", "Dear Sam,\nHere is:\n\nThe end: bye\nWrite a note to Sam", TASK,
                    "Dear Sam,\nHere is:\n\nThe end: bye\nWrite a note to Sam"},
        CleanupCase{"FirstKeptLineLosesLeadingBlanksOnly", "Okay:\n   First line  \n    indented", TASK,
                    "First line  \n    indented"},
        CleanupCase{"CrLfBecomesLf", "Okay:\r\nLine one\r\nLine two\r\n", TASK, "Line one\nLine two"},
        CleanupCase{"LoneCarriageReturnStays", "Line\rone\r\nx\r", TASK, "Line\rone\nx\r"},
        CleanupCase{"FinalLineFeedDropsTrailingBlanksStay", "Dear Sam,  \n", TASK, "Dear Sam,  "},
        CleanupCase{"OnlyTheLastLineFeedOpensNoLine", "Dear Sam,\n\n", TASK, "Dear Sam,\n"},
        CleanupCase{"EverythingDroppedGivesEmpty", "Okay:\n\nHere is:\n", TASK, ""},
        CleanupCase{"InvalidBytesSurvive", "\xFF\xFE Dear Sam,\n\xC3", TASK, "\xFF\xFE Dear Sam,\n\xC3"},
        CleanupCase{"InvalidBytesInInstructionsMatchOnlyThemselves", "x\xFFy\nDear \xC4\x80", "\xFF", "Dear \xC4\x80"},
        CleanupCase{"InvalidByteIsNotFoundInsideAValidCharacter", "Dear \xC4\x80\nx", "\x80", "Dear \xC4\x80\nx"}));

// One row per prefix of the table, each written so that no opening phrase takes it first.
INSTANTIATE_TEST_SUITE_P(
    MetaPrefixes, CleanResponse,
    ::testing::Values(
        CleanupCase{"AParagraph", "A paragraph on trust\nBody.", TASK, "Body."},
        CleanupCase{"HereIs", "Here is, in short\nBody.", TASK, "Body."},
        CleanupCase{"BelowIs", "Below isn't much\nBody.", TASK, "Body."},
        CleanupCase{"TheFollowing", "The following is my reply\nBody.", TASK, "Body."},
        CleanupCase{"AsRequested", "As requested by you\nBody.", TASK, "Body."},
        CleanupCase{"ThisIs", "This is, in short\nBody.", TASK, "Body."},
        CleanupCase{"InThis", "In this essay I argue\nBody.", TASK, "Body."},
        CleanupCase{"ToAnswer", "To answer briefly\nBody.", TASK, "Body."},
        CleanupCase{"LetsWithPlainApostrophe", "Let's begin\nBody.", TASK, "Body."},
        CleanupCase{"LetsWithTypographicApostropheStays", "Let\u2019s begin\nBody.", TASK, "Let\u2019s begin\nBody."},
        CleanupCase{"LetUs", "LET US begin\nBody.", TASK, "Body."},
        CleanupCase{"IWill", "I will write it\nBody.", TASK, "Body."},
        CleanupCase{"IAmGoingTo", "I am going to write\nBody.", TASK, "Body."},
        CleanupCase{"InResponse", "In response to you\nBody.", TASK, "Body."},
        CleanupCase{"HereAre", "Here are, in short\nBody.", TASK, "Body."},
        CleanupCase{"PrefixAfterLeadingBlanks", "Okay:\n   i will write it\nBody.", TASK, "Body."},
        CleanupCase{"PrefixNotAtStartStays", "Now I will write it\nBody.", TASK, "Now I will write it\nBody."}));

// The blank at the end keeps a phrase from matching the front of a longer word. Without it, "Here
// is" would match in "Here isn't much to say." and leave "n't much to say." behind.
TEST(PreambleTable, EveryEntryEndsWithExactlyOneBlank) {
    for (std::string_view entry : PREAMBLE_PHRASES) {
        // An assertion that ends the test, because the next check reads the character at size() -
        // 2. For an entry of one character that index would wrap round to a huge number.
        ASSERT_GE(entry.size(), 2u);
        // "Here is " passes: its last character is a blank and the one before it is "s". An entry
        // with two blanks at the end would match only answers that have both.
        EXPECT_TRUE(entry.ends_with(' ') && entry[entry.size() - 2] != ' ') << entry;
    }
    // The repeat is deliberate: the position of each entry matters to the scan.
    EXPECT_EQ(PREAMBLE_PHRASES[4], PREAMBLE_PHRASES[35]);
}

}  // namespace
}  // namespace penwright
