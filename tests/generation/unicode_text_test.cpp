/*
 * Checks trimming and lower-casing of UTF-8 text, including bytes that are not valid UTF-8. Two
 * tables drive parameterized tests, each row a text with its expected results, and a last test
 * looks at how escaped bytes behave in a search. Trimming returns UTF-8 strings, while
 * lower-casing returns code points, so the second table's expected values are UTF-32.
 */
#include "generation/unicode_text.hpp"

#include <gtest/gtest.h>

namespace penwright {
namespace {

struct TrimCase {
    const char* name;
    std::string text;
    std::string start_trimmed;
    // Trimmed from the original text, not from start_trimmed, so the blanks at the start are still
    // there.
    std::string end_trimmed;
    // Names the case in test listings.
    friend void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesWhiteSpaceOnlyAtTheRequestedEnd) {
    const TrimCase& c = GetParam();
    EXPECT_EQ(trim_start(c.text), c.start_trimmed);
    EXPECT_EQ(trim_end(c.text), c.end_trimmed);
}

// The last row ends in E3 80, the first two of the three bytes E3 80 80 that encode U+3000. A
// trimmer that looked at bytes instead of whole characters could take them for white space.
INSTANTIATE_TEST_SUITE_P(
    UnicodeText, Trim,
    ::testing::Values(TrimCase{"Empty", "", "", ""}, TrimCase{"OnlyWhiteSpace", " \t\r\n\v\f", "", ""},
                      TrimCase{"AsciiBlanks", " \tword one\n ", "word one\n ", " \tword one"},
                      // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
                      TrimCase{"UnicodeWhiteSpace", "\u0085\u00A0\u1680\u2000x\u200A\u2028\u2029\u202F\u205F\u3000",
                               "x\u200A\u2028\u2029\u202F\u205F\u3000", "\u0085\u00A0\u1680\u2000x"},
                      // Zero-width space (U+200B) and U+FEFF look blank but are not White_Space.
                      TrimCase{"LookalikesStay", "\u200Bx\uFEFF", "\u200Bx\uFEFF", "\u200Bx\uFEFF"},
                      // A broken sequence is content, and its bytes are never cut apart.
                      TrimCase{"InvalidBytesAreContent", " \xC3 \xE2\x80 ", "\xC3 \xE2\x80 ", " \xC3 \xE2\x80"},
                      TrimCase{"TruncatedWhiteSpaceSequence", "x\xE3\x80", "x\xE3\x80", "x\xE3\x80"}));

struct LowerCaseCase {
    const char* name;
    std::string text;
    // One element for each code point, so a mapping that grows shows in the length: U+0130 becomes
    // two, i and U+0307.
    std::u32string lowered;
    // Names the case in test listings.
    friend void PrintTo(const LowerCaseCase& c, std::ostream* os) { *os << c.name; }
};

class LowerCase : public ::testing::TestWithParam<LowerCaseCase> {};

TEST_P(LowerCase, MapsEachCharacterToItsUnicodeLowerCase) {
    EXPECT_EQ(lower_case_code_points(GetParam().text), GetParam().lowered);
}

// An invalid byte becomes U+DC00 plus its value, so FF gives U+DCFF and C3 gives U+DCC3. These are
// lone surrogates, which valid UTF-8 cannot encode.
INSTANTIATE_TEST_SUITE_P(
    UnicodeText, LowerCase,
    ::testing::Values(LowerCaseCase{"Ascii", "Here IS 1 Test: ok!", U"here is 1 test: ok!"},
                      LowerCaseCase{"Latin1", "\u00C0\u00C9\u00D6\u00D8\u00DE\u00DF\u00D7",
                                    U"\u00E0\u00E9\u00F6\u00F8\u00FE\u00DF\u00D7"},
                      LowerCaseCase{"LatinExtendedAlternating", "\u0100\u0101\u0139\u017D",
                                    U"\u0101\u0101\u013A\u017E"},
                      LowerCaseCase{"Greek", "\u0391\u03A3\u03A9\u0386", U"\u03B1\u03C3\u03C9\u03AC"},
                      LowerCaseCase{"Cyrillic", "\u0414\u0401\u0460", U"\u0434\u0451\u0461"},
                      LowerCaseCase{"CapitalIWithDotAboveBecomesTwo", "\u0130", U"i\u0307"},
                      LowerCaseCase{"KelvinAndOhmSigns", "\u212A\u2126", U"k\u03C9"},
                      LowerCaseCase{"FullwidthAndDeseret", "\uFF21\U00010400", U"\uFF41\U00010428"},
                      LowerCaseCase{"TypographicApostropheUnchanged", "\u2019", U"\u2019"},
                      LowerCaseCase{"InvalidBytesEscapedOneByOne", "A\xFF\xC3", U"a\xDCFF\xDCC3"}));

TEST(UnicodeTextLowerCase, EscapedBytesNeverMeetRealCharacters) {
    // U+0100 is C4 80; a lone 0x80 must not be found inside it.
    const std::u32string line = lower_case_code_points("\u0100");
    // The needle is the single element U+DC80, while the line holds U+0101, the lower case of
    // U+0100.
    EXPECT_EQ(line.find(lower_case_code_points("\x80")), std::u32string::npos);
}

}  // namespace
}  // namespace penwright
