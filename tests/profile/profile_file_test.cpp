/*
 * Checks the profile's JSON text in both directions: the exact bytes the writer produces, and
 * which texts the reader accepts or refuses. One sample profile and its file text are kept in
 * step; most reader cases change a single detail of that text and expect either a matching change
 * in the profile or no profile at all. Writer cases compare bytes and then read them back, so the
 * two halves check each other. A change to the fields or the layout has to be made in the sample
 * profile, its object text and its array text together.
 */
#include "profile/profile_file.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profile_printing.hpp"

namespace penwright {
namespace {

// Must describe the same values as SAMPLE_FILE and SAMPLE_ARRAY below; the reader cases compare
// what they parse from those texts with this profile.
UserProfile sample_profile() {
    return UserProfile{
        .first_name = "Ada",
        .last_name = "Lovelace",
        .dob = "10.12.1815",
        .gender = Gender::Female,
        .writing_style = "Short.\nPlain.",
        .extra_info = "Likes engines",
        .typing_speed_wpm = 45,
    };
}

// The file text of sample_profile(), so reader cases can vary one detail of it.
const std::string SAMPLE_FILE =
    "{\n"
    "  \"first_name\": \"Ada\",\n"
    "  \"last_name\": \"Lovelace\",\n"
    "  \"dob\": \"10.12.1815\",\n"
    "  \"gender\": \"Female\",\n"
    "  \"writing_style\": \"Short.\\nPlain.\",\n"
    "  \"extra_info\": \"Likes engines\",\n"
    "  \"typing_speed_wpm\": 45\n"
    "}";

// Changes the first occurrence only. If the wanted piece is absent it records a failure and
// returns the text unchanged; without that, a case whose piece no longer matches would quietly
// test the plain sample, and an accepting case would still pass.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << "no \"" << from << "\" in the sample";
    else
        text.replace(at, from.size(), to);
    return text;
}

TEST(ProfileWriter, DefaultProfileIsTheDocumentedFile) { EXPECT_EQ(serialize_profile(UserProfile{}), DEFAULT_FILE); }

TEST(ProfileWriter, EveryFieldInOrderWithItsValue) {
    UserProfile p = sample_profile();
    p.gender = Gender::Nonbinary;
    // The largest 32-bit unsigned value, 2^32 - 1: a writer that went through a signed 32-bit
    // number would print -1 here.
    p.typing_speed_wpm = 4294967295u;
    EXPECT_EQ(serialize_profile(p), replaced(replaced(SAMPLE_FILE, "Female", "Nonbinary"), ": 45", ": 4294967295"));
}

// The value 1000 shows that no thousands separator is written. The search text includes the colon
// and space, so ": 60" becomes, for example, ": 7" and the key before it stays as it is.
TEST(ProfileWriter, SpeedIsPlainDigits) {
    for (const std::uint32_t speed : {0u, 7u, 200u, 1000u}) {
        UserProfile p;
        p.typing_speed_wpm = speed;
        EXPECT_EQ(serialize_profile(p), replaced(DEFAULT_FILE, ": 60", ": " + std::to_string(speed)));
    }
}

struct EscapeCase {
    const char* name;
    std::string text;
    std::string written;  // between the quotes in the file
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class ProfileWriterEscapes : public ::testing::TestWithParam<EscapeCase> {};

// Puts the same text into each of the five string fields in turn, through pointers to members, so
// a field that skipped the escaping would show up.
TEST_P(ProfileWriterEscapes, WritesExactlyTheseBytes) {
    const auto& c = GetParam();
    for (std::string UserProfile::*field : {&UserProfile::first_name, &UserProfile::last_name, &UserProfile::dob,
                                            &UserProfile::writing_style, &UserProfile::extra_info}) {
        UserProfile p;
        p.*field = c.text;
        const std::string file = serialize_profile(p);
        // The surrounding quotes belong to the search, so the whole value has to match, not just a
        // part of it.
        EXPECT_NE(file.find("\"" + c.written + "\""), std::string::npos) << file;
        // The parser returns an optional, and an empty one never equals a profile, so a refused
        // file fails here as well as a wrong value.
        EXPECT_EQ(parse_profile(file), p) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriterEscapes,
    ::testing::Values(
        EscapeCase{"quote", "say \"hi\"", "say \\\"hi\\\""}, EscapeCase{"backslash", "C:\\dir\\", "C:\\\\dir\\\\"},
        EscapeCase{"slash_raw", "a/b</x>", "a/b</x>"}, EscapeCase{"short_escapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        EscapeCase{"nul", std::string{"a\0b", 3}, "a\\u0000b"},
        EscapeCase{"other_controls_lower_hex", "\x01\x0b\x0e\x1b\x1f", "\\u0001\\u000b\\u000e\\u001b\\u001f"},
        EscapeCase{"crlf", "line\r\nnext", "line\\r\\nnext"}, EscapeCase{"del_raw", "\x7f", "\x7f"},
        EscapeCase{"non_ascii_raw", "Zoë Ørsted Иван 李", "Zoë Ørsted Иван 李"},
        EscapeCase{"emoji_raw", "hi \xF0\x9F\x98\x80", "hi \xF0\x9F\x98\x80"},
        EscapeCase{"line_separator_raw", "a\u2028b", "a\u2028b"}, EscapeCase{"space_only", "   ", "   "}),
    [](const auto& row) { return std::string{row.param.name}; });

// Covers all 128 ASCII codes at once, zero byte included, in two fields.
TEST(ProfileWriter, EveryAsciiCharacterRoundTrips) {
    UserProfile p;
    for (int c = 0; c < 0x80; ++c) p.writing_style.push_back(static_cast<char>(c));
    p.extra_info = p.writing_style;
    const std::string file = serialize_profile(p);
    // The text contains a carriage return, so finding none in the file proves it was escaped; the
    // file's own line ends are plain line feeds.
    EXPECT_EQ(file.find('\r'), std::string::npos);
    EXPECT_EQ(parse_profile(file), p);
}

struct ReadCase {
    const char* name;
    std::string text;
    std::optional<UserProfile> expected;  // nothing: the file is unusable
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Instantiated twice below, as Usable and Unusable, which puts that prefix before the suite name
// in the test names and lets either table be run alone by a filter.
class ProfileReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReader, ReadsOrRefuses) {
    const auto& c = GetParam();
    // Compares two optionals: both must be empty, or both must hold equal profiles. A refusal case
    // therefore fails if the reader returns even a default profile.
    EXPECT_EQ(parse_profile(c.text), c.expected) << c.text;
}

// Builds the expected profile for a case that alters one text; the other fields keep their sample
// values, so damage to a neighbouring field is noticed too.
UserProfile sample_with(std::string UserProfile::*field, std::string value) {
    UserProfile p = sample_profile();
    p.*field = std::move(value);
    return p;
}

UserProfile sample_with_speed(std::uint32_t speed) {
    UserProfile p = sample_profile();
    p.typing_speed_wpm = speed;
    return p;
}

UserProfile sample_with_gender(Gender g) {
    UserProfile p = sample_profile();
    p.gender = g;
    return p;
}

// The same values without keys, in the order of the fields in the file, so meaning comes from
// position alone. In this raw literal \n is a backslash and a letter, which is the JSON escape and
// not a line break.
const std::string SAMPLE_ARRAY =
    R"(["Ada", "Lovelace", "10.12.1815", "Female", "Short.\nPlain.", "Likes engines", 45])";

INSTANTIATE_TEST_SUITE_P(
    Usable, ProfileReader,
    ::testing::Values(
        ReadCase{"written_form", SAMPLE_FILE, sample_profile()},
        ReadCase{"compact",
                 R"({"first_name":"Ada","last_name":"Lovelace","dob":"10.12.1815","gender":"Female",)"
                 R"("writing_style":"Short.\nPlain.","extra_info":"Likes engines","typing_speed_wpm":45})",
                 sample_profile()},
        ReadCase{"keys_in_other_order",
                 R"({"typing_speed_wpm": 45, "extra_info": "Likes engines", "gender": "Female", "dob": "10.12.1815",)"
                 R"( "writing_style": "Short.\nPlain.", "last_name": "Lovelace", "first_name": "Ada"})",
                 sample_profile()},
        ReadCase{"white_space_around_and_crlf",
                 " \t\r\n" + replaced(SAMPLE_FILE, "\n  \"dob", "\r\n\t\"dob") + "\r\n \t", sample_profile()},
        ReadCase{"unknown_scalar_key_skipped", replaced(SAMPLE_FILE, "{\n", "{\n  \"theme\": \"dark\",\n"),
                 sample_profile()},
        ReadCase{"unknown_nested_key_skipped",
                 replaced(SAMPLE_FILE, "{\n",
                          R"({"x": {"a": [1, -2.5e+3, true, false, null, {}, [], {"b": [[]]}], "c": "}]"},)"
                          "\n"),
                 sample_profile()},
        ReadCase{"unknown_key_after_last_field", replaced(SAMPLE_FILE, "45\n}", "45, \"extra\": [0]\n}"),
                 sample_profile()},
        ReadCase{"escaped_key_matches", replaced(SAMPLE_FILE, "\"dob\"", "\"d\\u006fb\""), sample_profile()},
        ReadCase{"escapes_decoded", replaced(SAMPLE_FILE, "\"Ada\"", R"("\u00e9\u00C9\/\"\\\b\f\r\t")"),
                 sample_with(&UserProfile::first_name, "éÉ/\"\\\b\f\r\t")},
        ReadCase{"surrogate_pair_decoded", replaced(SAMPLE_FILE, "\"Ada\"", R"("\ud83d\ude00")"),
                 sample_with(&UserProfile::first_name, "\xF0\x9F\x98\x80")},
        ReadCase{"escaped_nul_kept", replaced(SAMPLE_FILE, "\"Ada\"", R"("a\u0000b")"),
                 sample_with(&UserProfile::first_name, std::string{"a\0b", 3})},
        ReadCase{"raw_non_ascii", replaced(SAMPLE_FILE, "\"Ada\"", "\"Zoë 😀\x7f\""),
                 sample_with(&UserProfile::first_name, "Zoë 😀\x7f")},
        ReadCase{"empty_texts", replaced(SAMPLE_FILE, "\"Lovelace\"", "\"\""),
                 sample_with(&UserProfile::last_name, "")},
        ReadCase{"speed_zero", replaced(SAMPLE_FILE, ": 45", ": 0"), sample_with_speed(0)},
        ReadCase{"speed_above_slider", replaced(SAMPLE_FILE, ": 45", ": 1000"), sample_with_speed(1000)},
        ReadCase{"speed_u32_max", replaced(SAMPLE_FILE, ": 45", ": 4294967295"), sample_with_speed(4294967295u)},
        ReadCase{"gender_male", replaced(SAMPLE_FILE, "Female", "Male"), sample_with_gender(Gender::Male)},
        ReadCase{"gender_nonbinary", replaced(SAMPLE_FILE, "Female", "Nonbinary"),
                 sample_with_gender(Gender::Nonbinary)},
        ReadCase{"gender_other", replaced(SAMPLE_FILE, "Female", "Other"), sample_with_gender(Gender::Other)},
        ReadCase{"array_form", SAMPLE_ARRAY, sample_profile()},
        ReadCase{"array_form_spaced", "\n[ " + replaced(SAMPLE_ARRAY, "[", "") + " \n", sample_profile()}),
    [](const auto& row) { return std::string{row.param.name}; });

// A single fault makes the whole file unusable; nothing is repaired or partly taken. Keys and
// gender names must match in case: "DOB" is merely an unknown key, which leaves dob missing.
// Duplicates are refused even when one is spelled with an escape or the key is unknown, and a
// skipped value must still be valid JSON. Speed must be plain digits up to 4294967295, so
// 4294967296 and 60.0 both fail. The bytes C0 AF are an overlong slash and ED A0 80 is an encoded
// surrogate, neither valid UTF-8. In array_fields_swapped the date lands in the gender position.
INSTANTIATE_TEST_SUITE_P(
    Unusable, ProfileReader,
    ::testing::Values(
        ReadCase{"empty", "", std::nullopt}, ReadCase{"white_space_only", " \n", std::nullopt},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF" + SAMPLE_FILE, std::nullopt},
        ReadCase{"invalid_utf8_in_text", replaced(SAMPLE_FILE, "Ada", "A\xFF"), std::nullopt},
        ReadCase{"overlong_utf8", replaced(SAMPLE_FILE, "Ada", "A\xC0\xAF"), std::nullopt},
        ReadCase{"utf8_surrogate", replaced(SAMPLE_FILE, "Ada", "A\xED\xA0\x80"), std::nullopt},
        ReadCase{"invalid_utf8_after_object", SAMPLE_FILE + "\xFF", std::nullopt},
        ReadCase{"trailing_garbage", SAMPLE_FILE + "x", std::nullopt},
        ReadCase{"second_object", SAMPLE_FILE + "{}", std::nullopt},
        ReadCase{"trailing_nul", SAMPLE_FILE + std::string(1, '\0'), std::nullopt},
        ReadCase{"form_feed_after_object", SAMPLE_FILE + "\f", std::nullopt},
        ReadCase{"cut_short", SAMPLE_FILE.substr(0, SAMPLE_FILE.size() - 1), std::nullopt},
        ReadCase{"trailing_comma", replaced(SAMPLE_FILE, "45\n}", "45,\n}"), std::nullopt},
        ReadCase{"comment", replaced(SAMPLE_FILE, "{\n", "{ // mine\n"), std::nullopt},
        ReadCase{"missing_comma", replaced(SAMPLE_FILE, "\"Ada\",", "\"Ada\""), std::nullopt},
        ReadCase{"missing_dob", replaced(SAMPLE_FILE, "  \"dob\": \"10.12.1815\",\n", ""), std::nullopt},
        ReadCase{"empty_object", "{}", std::nullopt},
        ReadCase{"duplicate_key", replaced(SAMPLE_FILE, "{\n", "{\n  \"dob\": \"1.1.1900\",\n"), std::nullopt},
        ReadCase{"duplicate_key_by_escape", replaced(SAMPLE_FILE, "{\n", "{\n  \"d\\u006fb\": \"x\",\n"), std::nullopt},
        ReadCase{"duplicate_unknown_key", replaced(SAMPLE_FILE, "{\n", "{\"x\": 1, \"x\": 2,\n"), std::nullopt},
        ReadCase{"key_case_differs", replaced(SAMPLE_FILE, "\"dob\"", "\"DOB\""), std::nullopt},
        ReadCase{"gender_lower_case", replaced(SAMPLE_FILE, "Female", "female"), std::nullopt},
        ReadCase{"gender_capitals", replaced(SAMPLE_FILE, "Female", "FEMALE"), std::nullopt},
        ReadCase{"gender_unknown", replaced(SAMPLE_FILE, "\"Female\"", "\"Robot\""), std::nullopt},
        ReadCase{"gender_number", replaced(SAMPLE_FILE, "\"Female\"", "1"), std::nullopt},
        ReadCase{"speed_fraction", replaced(SAMPLE_FILE, ": 45", ": 60.0"), std::nullopt},
        ReadCase{"speed_exponent", replaced(SAMPLE_FILE, ": 45", ": 6e1"), std::nullopt},
        ReadCase{"speed_capital_exponent", replaced(SAMPLE_FILE, ": 45", ": 60E0"), std::nullopt},
        ReadCase{"speed_negative", replaced(SAMPLE_FILE, ": 45", ": -1"), std::nullopt},
        ReadCase{"speed_negative_zero", replaced(SAMPLE_FILE, ": 45", ": -0"), std::nullopt},
        ReadCase{"speed_plus_sign", replaced(SAMPLE_FILE, ": 45", ": +45"), std::nullopt},
        ReadCase{"speed_leading_zero", replaced(SAMPLE_FILE, ": 45", ": 045"), std::nullopt},
        ReadCase{"speed_quoted", replaced(SAMPLE_FILE, ": 45", ": \"45\""), std::nullopt},
        ReadCase{"speed_above_u32", replaced(SAMPLE_FILE, ": 45", ": 4294967296"), std::nullopt},
        ReadCase{"speed_far_above_u32", replaced(SAMPLE_FILE, ": 45", ": 99999999999999999999999"), std::nullopt},
        ReadCase{"speed_null", replaced(SAMPLE_FILE, ": 45", ": null"), std::nullopt},
        ReadCase{"text_null", replaced(SAMPLE_FILE, "\"10.12.1815\"", "null"), std::nullopt},
        ReadCase{"text_number", replaced(SAMPLE_FILE, "\"10.12.1815\"", "10121815"), std::nullopt},
        ReadCase{"text_array", replaced(SAMPLE_FILE, "\"10.12.1815\"", "[\"10.12.1815\"]"), std::nullopt},
        ReadCase{"raw_tab_in_text", replaced(SAMPLE_FILE, "Likes engines", "Likes\tengines"), std::nullopt},
        ReadCase{"raw_line_feed_in_text", replaced(SAMPLE_FILE, "Short.\\nPlain.", "Short.\nPlain."), std::nullopt},
        ReadCase{"unknown_escape", replaced(SAMPLE_FILE, "Ada", "A\\x41"), std::nullopt},
        ReadCase{"short_unicode_escape", replaced(SAMPLE_FILE, "\"Ada\"", "\"\\u12\""), std::nullopt},
        ReadCase{"non_hex_unicode_escape", replaced(SAMPLE_FILE, "Ada", "\\u00g1"), std::nullopt},
        ReadCase{"lone_high_surrogate", replaced(SAMPLE_FILE, "Ada", "\\ud83d"), std::nullopt},
        ReadCase{"high_surrogate_then_letter", replaced(SAMPLE_FILE, "Ada", "\\ud83dx"), std::nullopt},
        ReadCase{"high_surrogate_then_non_low", replaced(SAMPLE_FILE, "Ada", "\\ud83d\\u0041"), std::nullopt},
        ReadCase{"lone_low_surrogate", replaced(SAMPLE_FILE, "Ada", "\\ude00"), std::nullopt},
        ReadCase{"single_quotes", replaced(SAMPLE_FILE, "\"Ada\"", "'Ada'"), std::nullopt},
        ReadCase{"unknown_value_invalid_literal", replaced(SAMPLE_FILE, "{\n", "{\"x\": tru,\n"), std::nullopt},
        ReadCase{"unknown_value_trailing_comma", replaced(SAMPLE_FILE, "{\n", "{\"x\": [1,],\n"), std::nullopt},
        ReadCase{"unknown_value_missing_colon", replaced(SAMPLE_FILE, "{\n", "{\"x\": {\"a\" 1},\n"), std::nullopt},
        ReadCase{"unknown_value_unclosed", replaced(SAMPLE_FILE, "{\n", "{\"x\": [1, {\"a\": 2}\n"), std::nullopt},
        ReadCase{"unknown_value_mismatched_close", replaced(SAMPLE_FILE, "{\n", "{\"x\": [1},\n"), std::nullopt},
        ReadCase{"unknown_value_bad_number", replaced(SAMPLE_FILE, "{\n", "{\"x\": 1.,\n"), std::nullopt},
        ReadCase{"unknown_value_nan", replaced(SAMPLE_FILE, "{\n", "{\"x\": NaN,\n"), std::nullopt},
        ReadCase{"unknown_value_missing", replaced(SAMPLE_FILE, "{\n", "{\"x\": ,\n"), std::nullopt},
        ReadCase{"unknown_key_not_string", replaced(SAMPLE_FILE, "{\n", "{x: 1,\n"), std::nullopt},
        ReadCase{"unterminated_string", "{\"first_name\": \"Ada", std::nullopt},
        ReadCase{"top_level_string", "\"Ada\"", std::nullopt}, ReadCase{"top_level_number", "60", std::nullopt},
        ReadCase{"array_six_values", replaced(SAMPLE_ARRAY, ", 45]", "]"), std::nullopt},
        ReadCase{"array_eight_values", replaced(SAMPLE_ARRAY, "45]", "45, 45]"), std::nullopt},
        ReadCase{"array_trailing_comma", replaced(SAMPLE_ARRAY, "45]", "45,]"), std::nullopt},
        ReadCase{"array_speed_quoted", replaced(SAMPLE_ARRAY, "45]", "\"45\"]"), std::nullopt},
        ReadCase{"array_gender_lower_case", replaced(SAMPLE_ARRAY, "Female", "female"), std::nullopt},
        ReadCase{"array_fields_swapped",
                 R"(["Ada", "Lovelace", "Female", "10.12.1815", "Short.\nPlain.", "Likes engines", 45])",
                 std::nullopt}),
    [](const auto& row) { return std::string{row.param.name}; });

// A reader that called itself once for each nesting level would need a million stack frames here
// and could exhaust the stack, so depth has to be tracked in some other way.
TEST(ProfileReader, DeeplyNestedUnknownValueIsSkippedWithoutRecursion) {
    const std::size_t depth = 1'000'000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(parse_profile(replaced(SAMPLE_FILE, "{\n", "{\"x\": " + nested + ",\n")), sample_profile());
    // Dropping the first character leaves 999,999 opening brackets against 1,000,000 closing ones.
    // The surplus bracket must still be noticed, which shows that skipping a deep value does not
    // mean ignoring its structure.
    EXPECT_EQ(parse_profile(replaced(SAMPLE_FILE, "{\n", "{\"x\": " + nested.substr(1) + ",\n")), std::nullopt);
}

TEST(ProfileReader, RoundTripsWhatTheWriterWrites) {
    // The third profile is initialised by position, so it depends on the declaration order of
    // UserProfile's fields. Its text mixes tabs, CRLF, a control character, characters outside the
    // 16-bit range and 100,000 letters, to catch length limits and split characters.
    const std::vector<UserProfile> profiles = {
        UserProfile{},
        sample_profile(),
        UserProfile{"Jean-Luc \"JL\"", "O'Brien\\Smith", "", Gender::Other, "Tab\there\r\nand\x01there\n\n",
                    std::string(100'000, 'w') + " ✓ 😀 𝄞", 200},
    };
    for (const auto& p : profiles) EXPECT_EQ(parse_profile(serialize_profile(p)), p);
}

}  // namespace
}  // namespace penwright
