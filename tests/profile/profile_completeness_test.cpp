/*
 * Checks when a user profile counts as complete: both names must be non-empty and the free text
 * must hold at least fifty words. A table row gives the three texts and the expected answer, and
 * the one parameterized test copies them into a profile and compares. The texts are built with an
 * exact word count, so rows can sit right on the boundary.
 */
#include <string>

#include <gtest/gtest.h>

#include "profile/profile_completeness.hpp"

namespace penwright {
namespace {

// Puts the separator between words but not at the ends: words(3, ",") gives w0,w1,w2, and a count
// of 0 gives an empty string. Rows that need space at the edges add it themselves.
std::string words(int count, const std::string& separator = " ") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += 'w';  // appended apart: GCC 12 at -O3 warns falsely about "w" + to_string
        text += std::to_string(i);
    }
    return text;
}

struct CompletenessCase {
    const char* name;
    std::string first_name;
    std::string last_name;
    std::string extra_info;
    bool complete;
};

void PrintTo(const CompletenessCase& c, std::ostream* os) { *os << c.name; }

class ProfileCompleteness : public ::testing::TestWithParam<CompletenessCase> {};

TEST_P(ProfileCompleteness, NeedsBothNamesAndFiftyWords) {
    const auto& c = GetParam();
    UserProfile p;
    p.first_name = c.first_name;
    p.last_name = c.last_name;
    p.extra_info = c.extra_info;
    EXPECT_EQ(profile_is_complete(p), c.complete);
}

// Rows with exactly fifty words expose a separator that is not recognised: in other_unicode_spaces
// four single separators join five groups of ten, and missing one of them would leave 49. Row
// names become test-name suffixes, so they must be unique and hold letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileCompleteness,
    ::testing::Values(
        CompletenessCase{"fifty_words", "Ada", "Lovelace", words(50), true},
        CompletenessCase{"forty_nine_words", "Ada", "Lovelace", words(49), false},
        CompletenessCase{"many_words", "Ada", "Lovelace", words(500), true},
        CompletenessCase{"empty_text", "Ada", "Lovelace", "", false},
        CompletenessCase{"spaces_only", "Ada", "Lovelace", " \t\n\u3000\u00a0 ", false},
        CompletenessCase{"empty_first_name", "", "Lovelace", words(50), false},
        CompletenessCase{"empty_last_name", "Ada", "", words(50), false},
        CompletenessCase{"space_is_a_name", " ", " ", words(50), true},
        CompletenessCase{"runs_of_space_and_edges", "Ada", "Lovelace", "  \n" + words(50, " \t\r\n ") + "  \n", true},
        CompletenessCase{"runs_of_space_forty_nine", "Ada", "Lovelace", "  " + words(49, "   ") + "  ", false},
        CompletenessCase{"ideographic_space", "Ada", "Lovelace", words(50, "\u3000"), true},
        CompletenessCase{"no_break_space", "Ada", "Lovelace", words(50, "\u00a0"), true},
        CompletenessCase{"other_unicode_spaces", "Ada", "Lovelace",
                         words(10, "\u2003") + "\u2028" + words(10, "\u0085") + "\u1680" + words(10, "\u202f") +
                             "\u205f" + words(10, "\u2029") + "\v" + words(10, "\f"),
                         true},
        CompletenessCase{"ideographic_space_forty_nine", "Ada", "Lovelace", words(49, "\u3000"), false},
        // Not white space: these join their neighbours into one word.
        CompletenessCase{"zero_width_space_joins", "Ada", "Lovelace", words(50, "\u200b"), false},
        CompletenessCase{"word_joiner_joins", "Ada", "Lovelace", words(50, "\u2060"), false},
        CompletenessCase{"punctuation_joins", "Ada", "Lovelace", words(50, ","), false},
        CompletenessCase{"non_ascii_words", "Ада", "Лавлейс", words(50, " ") + " 😀 李", true}),
    [](const auto& row) { return std::string{row.param.name}; });

}  // namespace
}  // namespace penwright
