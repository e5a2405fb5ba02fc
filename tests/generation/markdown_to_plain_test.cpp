/*
 * Pins down how Markdown in an answer becomes plain text, and that text without Markdown passes
 * through byte for byte. The tables give markdown_to_plain whole answers and compare them with
 * results written by hand. Later tests cut answers into pieces, run them through
 * MarkdownToPlainStream and compare the joined output with the whole conversion, which shows that
 * the two agree but not that either is right; that part rests on the tables. Random tests draw
 * answers and cuts from one seeded engine passed by reference, so the order of the draws decides
 * what is tested.
 */
#include "generation/markdown_to_plain.hpp"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "generation/response_cleanup.hpp"

namespace penwright {
namespace {

struct PlainCase {
    const char* name;
    std::string markdown;
    std::string expected;
    // Names the case in test listings.
    friend void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }
};

class MarkdownToPlain : public ::testing::TestWithParam<PlainCase> {};

TEST_P(MarkdownToPlain, GivesThePlainText) {
    const PlainCase& c = GetParam();
    EXPECT_EQ(markdown_to_plain(c.markdown), c.expected);
}

// A heading takes one to six hashes followed by a blank. Closing hashes go only if a blank parts
// them from the text, so "C#" keeps its own. A line of equals signs goes only directly under a
// line of text: after a blank line, under a list item or under another underline it stays. Dashes
// under a title vanish whether they are read as an underline or as a rule, so that case does not
// tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Headings, MarkdownToPlain,
    ::testing::Values(PlainCase{"AllSixLevels", "# One\n## Two\n### Three\n#### Four\n##### Five\n###### Six",
                                "One\nTwo\nThree\nFour\nFive\nSix"},
                      PlainCase{"ClosingHashesAndIndentation", "   ## Title ##  \nText", "Title\nText"},
                      PlainCase{"HashInsideTheLastWordStays", "# Learning C#", "Learning C#"},
                      PlainCase{"EmphasisInAHeading", "# The **main** point", "The main point"},
                      PlainCase{"EqualsUnderline", "Title\n=====\nText", "Title\nText"},
                      PlainCase{"DashesUnderline", "Title\n---\nText", "Title\nText"},
                      PlainCase{"HashWithoutBlankIsText", "#hashtag, #1 priority", "#hashtag, #1 priority"},
                      PlainCase{"SevenHashesAreText", "####### seven", "####### seven"},
                      PlainCase{"EqualsAfterABlankLineStay", "a\n\n===\nb", "a\n\n===\nb"},
                      PlainCase{"EqualsUnderAListItemStay", "- item\n===", "- item\n==="},
                      PlainCase{"OnlyTheFirstEqualsLineUnderlines", "Title\n===\n===", "Title\n==="}));

// Marks go only in pairs that close on the same line. In "***a** b" two of the three opening stars
// find a partner and the third stays, which gives "*a b". Stars with blanks on both sides or
// inside a word are text, and so is a single tilde. Marks inside an address are skipped, yet the
// stars right after the address in BoldAddress still close the bold text.
INSTANTIATE_TEST_SUITE_P(
    Emphasis, MarkdownToPlain,
    ::testing::Values(
        PlainCase{"EveryKind", "**a** __b__ *c* _d_ ***e*** ~~f~~ ___g___", "a b c d e f g"},
        PlainCase{"Nested", "**bold *and* italic** and *it **bold** it*", "bold and italic and it bold it"},
        PlainCase{"BesidePunctuation", "(**a**), **b**: \u201C*c*\u201D, *d*\u2026 **e**.",
                  "(a), b: \u201Cc\u201D, d\u2026 e."},
        PlainCase{"AroundCodeAndLinks", "**`x`** and **[y](https://e.com)**", "x and y (https://e.com)"},
        PlainCase{"ExtraStarsStay", "***a** b", "*a b"},
        PlainCase{"StarsInArithmeticStay", "2 * 3 * 4 = 24, a*b*c, 5* rating", "2 * 3 * 4 = 24, a*b*c, 5* rating"},
        PlainCase{"UnderscoresInWordsStay", "snake_case_name and first_last@example.com",
                  "snake_case_name and first_last@example.com"},
        PlainCase{"GlobsStay", "delete *.tmp and *.log files", "delete *.tmp and *.log files"},
        PlainCase{"UnpairedStay", "**open and *open\nclosed** and closed*", "**open and *open\nclosed** and closed*"},
        // Like an underscore, a star does not end emphasis inside a word.
        PlainCase{"StarClosingInsideAWordStays", "**Bold**text", "**Bold**text"},
        PlainCase{"SingleTildesMeanAbout", "~5 to ~10 minutes", "~5 to ~10 minutes"},
        PlainCase{"AddressesKeepTheirMarks", "see https://e.com/a_b/*/c*/d_ and _this_",
                  "see https://e.com/a_b/*/c*/d_ and this"},
        PlainCase{"BoldAddress", "**https://e.com/x_y**.", "https://e.com/x_y."},
        PlainCase{"NeverAcrossLines", "*start\nend*", "*start\nend*"}));

// Only the mark itself is replaced, so indentation and the blanks after it keep their bytes: a
// plus and a tab become a hyphen and a tab. A mark counts only with a blank and some words after
// it, which leaves "-5 degrees" and an empty item alone. Numbers are not rewritten.
INSTANTIATE_TEST_SUITE_P(
    Lists, MarkdownToPlain,
    ::testing::Values(PlainCase{"EveryMarkBecomesAHyphen", "* a\n+ b\n- c", "- a\n- b\n- c"},
                      PlainCase{"IndentationKept", "* a\n  + b\n    * c\n\t* d", "- a\n  - b\n    - c\n\t- d"},
                      PlainCase{"BlanksAfterTheMarkKept", "*   wide\n+\ttab", "-   wide\n-\ttab"},
                      PlainCase{"EmphasisInAnItem", "* **Key:** value", "- Key: value"},
                      PlainCase{"NumbersStay", "1. **First**\n2) second\n10. tenth", "1. First\n2) second\n10. tenth"},
                      PlainCase{"TaskBoxesStay", "- [ ] todo\n- [x] done", "- [ ] todo\n- [x] done"},
                      PlainCase{"MarkWithoutWordsStays", "* \n+", "* \n+"},
                      PlainCase{"MarkWithoutBlankStays", "-5 degrees\n+3 dB", "-5 degrees\n+3 dB"}));

INSTANTIATE_TEST_SUITE_P(
    Links, MarkdownToPlain,
    ::testing::Values(
        PlainCase{"TextThenAddress", "See [the guide](https://e.com/guide).", "See the guide (https://e.com/guide)."},
        PlainCase{"TitleGoes", "[t](https://e.com \"The title\")", "t (https://e.com)"},
        PlainCase{"AddressInAngleBrackets", "[t](<https://e.com/a b>)", "t (https://e.com/a b)"},
        PlainCase{"TextIsTheAddress", "[https://e.com](https://e.com) [e.com](https://e.com/)", "https://e.com e.com"},
        PlainCase{"MailAddress", "[ann@e.com](mailto:ann@e.com)", "ann@e.com"},
        PlainCase{"ParenthesesInTheAddress", "[Foo](https://w.org/wiki/Foo_(bar))",
                  "Foo (https://w.org/wiki/Foo_(bar))"},
        PlainCase{"MarksInTheText", "[**bold** `code`](u)", "bold code (u)"},
        PlainCase{"EmptyText", "[](https://e.com)", "https://e.com"},
        PlainCase{"AngleBracketAddress", "<https://e.com/a_b> and <mailto:ann@e.com>",
                  "https://e.com/a_b and mailto:ann@e.com"},
        PlainCase{"Image", "![A cat on a mat](cat.png \"Cat\")", "A cat on a mat"},
        PlainCase{"ImageInALink", "[![build](https://ci/badge.svg)](https://ci/run)", "build (https://ci/run)"},
        PlainCase{"BracketsWithoutAddressStay", "[1], [sic] and [see](p. 4)", "[1], [sic] and [see](p. 4)"},
        PlainCase{"MailAddressInAngleBracketsStays", "Ann <ann@e.com>", "Ann <ann@e.com>"},
        PlainCase{"ComparisonsAndTagsStay", "a < b > c, <br>, <b>x</b>", "a < b > c, <br>, <b>x</b>"}));

// Code ends at a run of exactly as many ticks as opened it, so the single tick in "``a ` b``" is
// content, and four ticks can hold a fence of three. One blank inside each end of "`` `x` ``" goes
// as well. Fence lines vanish with their line ends while the lines between them stay verbatim,
// carriage returns and trailing blanks included. A fence that never closes turns the rest of the
// answer into code.
INSTANTIATE_TEST_SUITE_P(
    Code, MarkdownToPlain,
    ::testing::Values(PlainCase{"InlineCode", "Run `make` then `ls *.txt`.", "Run make then ls *.txt."},
                      PlainCase{"DoubleBackticks", "``a ` b`` and `` `x` ``", "a ` b and `x`"},
                      PlainCase{"MarksInCodeStay", "`**not bold** _x_ [a](b)`", "**not bold** _x_ [a](b)"},
                      PlainCase{"UnclosedTickStays", "the `tick and ``two", "the `tick and ``two"},
                      PlainCase{"Fence", "Run:\n```bash\nls *.txt | grep _a_\n# not a heading\n```\nDone.",
                                "Run:\nls *.txt | grep _a_\n# not a heading\nDone."},
                      PlainCase{"TildeFence", "~~~\n- a\n> b\n~~~\n- c", "- a\n> b\n- c"},
                      PlainCase{"LongerFenceHoldsAShorterOne", "````\n```\nx\n```\n````", "```\nx\n```"},
                      PlainCase{"ContentVerbatim", "```\r\n  **x**  \r\n\r\n```\r\nEnd", "  **x**  \r\n\r\nEnd"},
                      PlainCase{"IndentedInAListItem", "1. Build:\n   ```\n   make *all*\n   ```\n2. Run",
                                "1. Build:\n   make *all*\n2. Run"},
                      PlainCase{"UnclosedFenceRunsToTheEnd", "a\n```\n# b\n**c**\n", "a\n# b\n**c**\n"},
                      PlainCase{"FenceAtTheEndLeavesNoLineEnd", "```\nx\n```", "x"}));

// What follows a quote mark is converted like any other line, so a quoted heading loses its hash
// too. The mark needs a blank or the end of the line after it, or ">50%" would lose its sign. A
// rule between two blank lines takes one of them along, so a single blank line remains. At the end
// it takes the line end before it instead: "Text", a blank line and a rule leave "Text" and one
// line feed.
INSTANTIATE_TEST_SUITE_P(
    QuotesAndRules, MarkdownToPlain,
    ::testing::Values(PlainCase{"QuoteMarks", "> quoted **x**\n> > nested\n>\n>> - item\n> # Title",
                                "quoted x\nnested\n\n- item\nTitle"},
                      PlainCase{"QuoteMarkNeedsABlank", ">50% of users\nx > y", ">50% of users\nx > y"},
                      PlainCase{"RuleBetweenParagraphsLeavesOneBlankLine", "a\n\n---\n\nb", "a\n\nb"},
                      PlainCase{"EveryRuleKind", "a\n***\nb\n___\nc\n- - -\nd\n * * * \ne", "a\nb\nc\nd\ne"},
                      PlainCase{"RuleAtTheStart", "---\n\nText", "Text"},
                      PlainCase{"RuleAtTheEnd", "Text\n\n---", "Text\n"},
                      PlainCase{"ShortDashesStay", "--\n-- \nAnn", "--\n-- \nAnn"}));

// A row with pipes is a header only if the next line is a delimiter row with the same number of
// columns; in ColumnCountsDiffer two cells stand over one, so nothing changes. The delimiter row
// is dropped, outer pipes go, and the cells are trimmed and joined with " | ". An escaped pipe
// does not split a cell, so the last row of MarksInCells has two cells although its output shows
// two pipes.
INSTANTIATE_TEST_SUITE_P(
    Tables, MarkdownToPlain,
    ::testing::Values(
        PlainCase{"CellsInOrder", "| Name | Age |\n|------|:---:|\n| Ann | 30 |\n| Bo | 4 |\n\nText",
                  "Name | Age\nAnn | 30\nBo | 4\n\nText"},
        PlainCase{"WithoutOuterPipes", "Name | City\n--- | ---\nAnn | New York", "Name | City\nAnn | New York"},
        PlainCase{"MarksInCells", "| **a** | `b` |\n|---|---|\n| c \\| d | [e](u) |", "a | b\nc | d | e (u)"},
        PlainCase{"EndsAtALineWithoutPipes", "| a |\n|---|\n| b |\nafter | x", "a\nb\nafter | x"},
        PlainCase{"EndsAtAListItem", "| a |\n|---|\n- b | c", "a\n- b | c"},
        PlainCase{"CrLf", "| a | b |\r\n|---|---|\r\n| c | d |\r\n", "a | b\r\nc | d\r\n"},
        PlainCase{"PipesWithoutDelimiterRowStay", "a | b\nc | d", "a | b\nc | d"},
        PlainCase{"ColumnCountsDiffer", "| a | b |\n|---|\n| c |", "| a | b |\n|---|\n| c |"},
        PlainCase{"PipesInQuotesStay", "> a | b\n> --- | ---", "a | b\n--- | ---"}));

// A backslash goes only before a character that can be a mark, and that character then loses its
// meaning: the escaped hash stays as text and makes no heading. Before letters, dots, brackets,
// parentheses or another backslash it stays, which keeps Windows paths and LaTeX whole. Inside
// code it is content.
INSTANTIATE_TEST_SUITE_P(
    Escapes, MarkdownToPlain,
    ::testing::Values(
        PlainCase{"MarkCharacters", "\\*not\\*, \\_x\\_, \\`t\\`, \\~\\~s\\~\\~, a \\| b, \\$5",
                  "*not*, _x_, `t`, ~~s~~, a | b, $5"},
        PlainCase{"AtTheStartOfALine", "\\# not a heading\n\\> not a quote", "# not a heading\n> not a quote"},
        PlainCase{"NotInCode", "`\\*`", "\\*"},
        PlainCase{"PathsAndLatexStay", "C:\\Users\\x, \\\\srv\\share, C:\\Users\\me\\.ssh, \\[ x^2 \\] and \\(y\\)",
                  "C:\\Users\\x, \\\\srv\\share, C:\\Users\\me\\.ssh, \\[ x^2 \\] and \\(y\\)"},
        PlainCase{"BackslashAtTheEndStays", "line\\\nnext\\", "line\\\nnext\\"}));

// A carriage return without a line feed is kept as it is. In
// DroppedLastLineTakesTheLineEndBeforeIt it belongs to the fence line and goes with it, and the
// line feed after "text" goes too, as no line follows it any more.
INSTANTIATE_TEST_SUITE_P(LineEnds, MarkdownToPlain,
                         ::testing::Values(PlainCase{"CrLfKept", "# T\r\n\r\n**a**\r\n* b\r\n",
                                                     "T\r\n\r\na\r\n- b\r\n"},
                                           PlainCase{"LoneCarriageReturnsKept", "**a**\rb\r", "a\rb\r"},
                                           PlainCase{"DroppedLastLineTakesTheLineEndBeforeIt", "text\n```\r", "text"},
                                           PlainCase{"Empty", "", ""}));

// Answers as the lead-in clean-up gives them today, without Markdown: unchanged.
TEST(MarkdownToPlainText, PassesPlainAnswersByteForByte) {
    // These are near misses for the rules above: stars in arithmetic, a tilde for "about", paths,
    // addresses with marks in them, the two dashes of a signature, and bytes that are not UTF-8. A
    // rule made broader has to leave them all alone.
    const std::vector<std::string> answers{
        "Dear Sam,\n\nThank you for the lovely evening. See you on Friday!\n\nBest,\nAnn",
        "Dear Sam,\r\n\r\nThe meeting moved to 3 pm.  \r\nRegards,\r\nAnn\r\n",
        "The results: 2 * 3 * 4 = 24, and 5* is the top rating. Costs rose ~5% (see table 3).",
        "Save it as C:\\Users\\ann\\my_notes_2024.txt or \\\\server\\share\\x, then mail ann_lee@example.com.",
        "Details at https://example.com/docs/getting_started?ref=a*b&x=_y_ and www.example.com/a_b.",
        "   Indented first line\n\tand a tab\n\n\n\nafter blank lines \n",
        "Prices: 10-20 EUR; -5 degrees; +3 dB; 1.5 m; 50% off; x > y; a < b; #1 in sales; [sic]; (ok)",
        "Caf\u00E9, na\u00EFve \u2014 \u201Cquoted\u201D \u2018single\u2019, \u00BFqu\u00E9? \U0001F600 \u3000end",
        "Use snake_case_names, __ and ** alone, a lone * and _ too.",
        "--\nAnn Lee\nHead of Sales | Example Ltd | +44 20 1234 5678",
        "Line with a trailing backslash \\\nand bytes that are not UTF-8: \xC3\x28 \xFF",
        "1. First point.\n2. Second point.\n\n- a dash list\n- stays as it is",
    };
    for (const std::string& answer : answers) {
        EXPECT_EQ(markdown_to_plain(answer), answer) << ::testing::PrintToString(answer);
    }
}

// Feeds `answer` cut at `cuts` (ascending byte offsets) and returns the pieces given
// back, the final one included.
std::vector<std::string> convert_in_pieces(std::string_view answer, const std::vector<std::size_t>& cuts) {
    MarkdownToPlainStream stream;
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Empty results are kept too, so the entry at an index belongs to the feed of that index.
        // For n cuts there are n + 2 entries: one per cut, one for the rest and one from finish().
        // A cut past the end of the answer would make the next substr throw.
        out.push_back(stream.feed(answer.substr(from, cut - from)));
        from = cut;
    }
    out.push_back(stream.feed(answer.substr(from)));
    out.push_back(stream.finish());
    return out;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
}

std::vector<std::size_t> random_cuts(std::mt19937& rng, std::size_t size) {
    std::vector<std::size_t> cuts;
    std::uniform_int_distribution<std::size_t> step(1, 8);
    // Steps of 1 to 8 keep the cuts ascending and inside the answer. For size 10 and steps 4, 3
    // and 5 the result is 4 and 7, because 12 ends the loop. An empty answer gets no cuts and is
    // fed as one empty piece.
    for (std::size_t at = step(rng); at < size; at += step(rng)) cuts.push_back(at);
    return cuts;
}

std::string random_answer(std::mt19937& rng, const std::vector<std::string>& pieces, std::size_t max_pieces) {
    // The upper bound is included, and so is 0, so empty answers are drawn as well.
    std::uniform_int_distribution<std::size_t> count(0, max_pieces);
    // `pieces` must not be empty: its size less 1 would wrap to the largest value, and the draw
    // would index past the end.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string answer;
    for (std::size_t n = count(rng); n > 0; --n) answer += pieces[pick(rng)];
    return answer;
}

// Markdown's marks in every place a line can hold them, plain words, every kind of
// line end, non-ASCII and broken UTF-8.
const std::vector<std::string> MARKDOWN_PIECES{"# ",
                                               "## ",
                                               "###### ",
                                               "#",
                                               "**",
                                               "*",
                                               "_",
                                               "__",
                                               "~~",
                                               "~",
                                               "`",
                                               "``",
                                               "```",
                                               "```py",
                                               "~~~",
                                               "[",
                                               "]",
                                               "](",
                                               "(",
                                               ")",
                                               "![",
                                               "<https://e.com/a_b>",
                                               "<",
                                               ">",
                                               "> ",
                                               ">> ",
                                               "- ",
                                               "* ",
                                               "+ ",
                                               "1. ",
                                               "2) ",
                                               "---",
                                               "***",
                                               "___",
                                               "===",
                                               "|",
                                               " | ",
                                               "|---|---|",
                                               "| --- |",
                                               ":-:",
                                               "\\*",
                                               "\\_",
                                               "\\`",
                                               "\\",
                                               "https://e.com/x_y*z",
                                               "\n",
                                               "\n",
                                               "\n",
                                               "\r\n",
                                               "\r",
                                               "\n\n",
                                               " ",
                                               "  ",
                                               "\t",
                                               "word",
                                               "two words",
                                               "snake_case",
                                               "2 * 3",
                                               "caf\u00E9",
                                               "\u201C",
                                               "\U0001F600",
                                               "\xC3",
                                               "\xFF",
                                               "\"t\"",
                                               "mailto:a@b.c"};

TEST(MarkdownToPlainStream, EqualsTheWholeConversionForRandomAnswersInRandomPieces) {
    // The answer is drawn before its cuts from the same engine, so one more draw anywhere, or a
    // change to the list of pieces, gives different answers in the rounds that follow.
    std::mt19937 rng{20261216};
    for (int round = 0; round < 20000; ++round) {
        const std::string answer = random_answer(rng, MARKDOWN_PIECES, 40);
        const std::vector<std::size_t> cuts = random_cuts(rng, answer.size());
        // ASSERT_EQ stops at the first mismatch, as thousands of further rounds could fail for the
        // same reason.
        ASSERT_EQ(joined(convert_in_pieces(answer, cuts)), markdown_to_plain(answer))
            << "answer: " << ::testing::PrintToString(answer);
    }
}

TEST(MarkdownToPlainStream, EqualsTheWholeConversionCutAtEveryByte) {
    // The third answer starts with a row that looks like a header but has no delimiter row under
    // it, so the stream must give it out as text and then try the next row as a header. The last
    // answer ends in a fence line without a line feed, so only finish() can settle that this line
    // and the line end before it go.
    const std::vector<std::string> answers{
        "# Plan\r\n\r\nSome **bold** text with [a link](https://e.com).\r\n* one\r\n  + two\r\n",
        "Intro\n```py\nx = a*b*c\n```\n| A | B |\n|---|---|\n| 1 | 2 |\n\n---\n\nBye",
        "| A | B |\n| c |\n|---|\nTitle\n===\n> quoted\n\n---",
        "text\n```",
    };
    for (const std::string& answer : answers) {
        // The cuts fall between a carriage return and its line feed and inside runs of marks as
        // well, where the stream cannot yet know what it has. Both ends are tried, which makes one
        // of the two pieces empty.
        for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
            EXPECT_EQ(joined(convert_in_pieces(answer, {cut})), markdown_to_plain(answer))
                << ::testing::PrintToString(answer) << " cut at " << cut;
        }
    }
}

// Pieces of plain text, none of which makes Markdown beside another, and the words the
// lead-in clean-up reacts to: an answer of them comes through unchanged, before and after
// the clean-up.
TEST(MarkdownToPlainStream, PassesRandomPlainAnswersByteForByte) {
    // A new piece has to stay plain next to all the others. "[1]" before "(see above)" looks like
    // a link but is none because of the blank in the parentheses, and "~5 min" can follow itself
    // because no piece ends in a tilde that would make a pair.
    std::vector<std::string> pieces{
        "Dear Sam,",
        "word",
        " ",
        "  ",
        "\t",
        "\n",
        "\r\n",
        "\r",
        "\n\n",
        "2 * 3 * 4",
        "5*",
        "snake_case_name",
        "C:\\Users\\x",
        "ann.lee@example.com",
        "https://example.com/a_b_c?q=*",
        "~5 min",
        "50% off",
        "(see above)",
        "a - b",
        "1.5",
        "#hashtag",
        "caf\u00E9",
        "\u2014",
        "\u201Cquoted\u201D",
        "\xFF",
        "x > y",
        "[1]",
        "e.g.",
        ":",
    };
    // The phrases of both lists are drawn as well, so one added there with Markdown marks in it
    // would fail this test. emplace_back is needed because a std::string is built from a
    // string_view only explicitly.
    for (std::string_view phrase : PREAMBLE_PHRASES) pieces.emplace_back(phrase);
    for (std::string_view prefix : META_LINE_PREFIXES) pieces.emplace_back(prefix);
    std::mt19937 rng{7};
    for (int round = 0; round < 5000; ++round) {
        const std::string answer = random_answer(rng, pieces, 30);
        const std::vector<std::size_t> cuts = random_cuts(rng, answer.size());
        ASSERT_EQ(joined(convert_in_pieces(answer, cuts)), answer) << ::testing::PrintToString(answer);
        // The clean-up may take text away, so its result is compared with itself after the
        // conversion and not with the answer. What is left can begin in the middle of the drawn
        // pieces and still has to be plain.
        const std::string cleaned = clean_response(answer, "Write a note to Sam");
        ASSERT_EQ(markdown_to_plain(cleaned), cleaned) << ::testing::PrintToString(cleaned);
    }
}

TEST(MarkdownToPlainStream, GivesALineOutOnceItsLineFeedArrives) {
    // The cuts fall inside a word, at the end of the list item, and just after the first pipe of
    // the header, the delimiter row and the body row.
    const auto pieces =
        convert_in_pieces("**Hi** there\n* a\n| A | B |\n|---|---|\n| 1 | 2 |\nend", {9, 16, 19, 28, 38});
    // "**Hi** th", "ere\n* a", "\n| ", "A | B |\n|", "---|---|\n|", " 1 | 2 |\nend", finish
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "Hi there", "\n- a", "", "\nA | B", "\n1 | 2", "\nend"}));
}

}  // namespace
}  // namespace penwright
