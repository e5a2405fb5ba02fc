/*
 * Runs complete response bodies through extract_answer and checks the outcome. The first table
 * fixes the exact text or error for bodies that parse; the second holds bodies that must be
 * refused as bad JSON, where only the start of the message is fixed. Two single tests at the end
 * mark out the nesting limit from the side of what must still be accepted.
 */
#include "generation/anthropic/response_extraction.hpp"

#include <gtest/gtest.h>

namespace penwright::anthropic {
namespace {

struct ExtractionCase {
    const char* name;
    std::string body;
    // For a body of no known shape this holds the body written back: spaces gone and members in
    // byte order, so "B" (0x42) comes before "a" (0x61) and the accented key last. An escaped
    // letter comes back as plain UTF-8, while a control character stays escaped.
    GenerationOutcome expected;
    // Names the case in test listings.
    friend void PrintTo(const ExtractionCase& c, std::ostream* os) { *os << c.name; }
};

class ExtractAnswer : public ::testing::TestWithParam<ExtractionCase> {};

TEST_P(ExtractAnswer, GivesTheAnswerOrTheMessage) { EXPECT_EQ(extract_answer(GetParam().body), GetParam().expected); }

// The bodies are raw string literals, where \n is a JSON escape of two characters; in the ordinary
// literals given here it is the real line break, so a match proves the decoding.
GenerationOutcome text(std::string t) { return GenerationOutcome::text(std::move(t)); }
// Leaving out the hint expects none. Only a refused key and an unknown model carry one; the
// passing errors get words instead: "Overloaded" becomes "Overloaded. Try again in a moment.",
// while a message already ending in a full stop gets no second one.
GenerationOutcome error(std::string m, ServiceHint hint = ServiceHint::Nothing) {
    return GenerationOutcome::error(std::move(m), hint);
}

// The cases fix the order of the decisions. A content array settles the matter first: when it is
// empty, an error beside it is ignored, and only its first element is looked at, so a text after a
// tool_use is not found. If content is not an array, the error counts, either as a string or as an
// object whose message is a string. Whatever is left, such as a message of 7 or an error of null,
// is reported by writing the whole body back.
INSTANTIATE_TEST_SUITE_P(
    Responses, ExtractAnswer,
    ::testing::Values(
        ExtractionCase{"FirstTextOfContent",
                       R"({"id":"msg_1","content":[{"type":"text","text":"Dear Sam,\nHi."},{"type":"text","text":"no"}],
                          "stop_reason":"max_tokens"})",
                       text("Dear Sam,\nHi.")},
        ExtractionCase{"EscapesDecodedToUtf8", R"({"content":[{"text":"\u00e9\ud83d\ude00\"\\"}]})",
                       text("\u00E9\U0001F600\"\\")},
        ExtractionCase{"EmptyTextIsStillAnAnswer", R"({"content":[{"text":""}]})", text("")},
        ExtractionCase{"EmptyContentIgnoresError", R"({"content":[],"error":"ignored"})", error("No text in response")},
        ExtractionCase{"FirstElementWithoutTextEvenIfLaterHasIt",
                       R"({"content":[{"type":"tool_use"},{"type":"text","text":"late"}]})",
                       error("No text in response")},
        ExtractionCase{"TextThatIsANumber", R"({"content":[{"text":42}]})", error("No text in response")},
        ExtractionCase{"FirstElementNotAnObject", R"({"content":["just a string"]})", error("No text in response")},
        ExtractionCase{"ErrorString", R"({"error":"overloaded, try later"})",
                       error("Claude API error: overloaded, try later")},
        ExtractionCase{"ContentNotAnArrayFallsToError", R"({"content":"text","error":"bad request"})",
                       error("Claude API error: bad request")},
        // The service's own error bodies: the message in words, and a hint for the common types.
        ExtractionCase{"KeyRefused",
                       R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
                       error("Claude API error: invalid x-api-key", ServiceHint::Key)},
        ExtractionCase{
            "RateLimited",
            R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of requests exceeded."}})",
            error("Claude API error: Number of requests exceeded. Try again in a moment.")},
        ExtractionCase{"Overloaded", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
                       error("Claude API error: Overloaded. Try again in a moment.")},
        ExtractionCase{
            "ModelUnknown",
            "{ \"type\" : \"error\",\n  \"error\": {\"type\": \"not_found_error\", \"message\": \"model: x\"} }",
            error("Claude API error: model: x", ServiceHint::Model)},
        ExtractionCase{
            "OtherTypesGetNoHint",
            R"({"type":"error","error":{"type":"request_too_large","message":"Request exceeds the maximum size"}})",
            error("Claude API error: Request exceeds the maximum size")},
        ExtractionCase{"ErrorObjectWithoutType", R"({"error":{"message":"Forbidden"}})",
                       error("Claude API error: Forbidden")},
        // Other shapes are written back compactly with sorted members.
        ExtractionCase{
            "ErrorObjectWithoutStringMessageWrittenBack",
            R"({"type":"error","error":{"type":"api_error","message":7}})",
            error(R"(Unexpected Claude API response: {"error":{"message":7,"type":"api_error"},"type":"error"})")},
        ExtractionCase{
            "KeysInByteOrder", R"({"b":1,"B":2,"a":[true,null,1.5],"\u00e9":"\u0001"})",
            error("Unexpected Claude API response: {\"B\":2,\"a\":[true,null,1.5],\"b\":1,\"\u00E9\":\"\\u0001\"}")},
        ExtractionCase{"ArrayBody", "[1, {\"content\": []}]",
                       error(R"(Unexpected Claude API response: [1,{"content":[]}])")},
        ExtractionCase{"ScalarBody", "  null ", error("Unexpected Claude API response: null")},
        ExtractionCase{"ErrorNull", R"({"error":null})", error(R"(Unexpected Claude API response: {"error":null})")}));

// There is no expected message here, because the description after the prefix is the parser's own
// wording and may differ between its versions.
struct BadJsonCase {
    const char* name;
    std::string body;
    // Names the case in test listings.
    friend void PrintTo(const BadJsonCase& c, std::ostream* os) { *os << c.name; }
};

class ExtractBadJson : public ::testing::TestWithParam<BadJsonCase> {};

TEST_P(ExtractBadJson, SaysBadJsonWithADescription) {
    const GenerationOutcome outcome = extract_answer(GetParam().body);
    ASSERT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.value.starts_with("Bad JSON from Claude: ")) << outcome.value;
    // The prefix alone would pass the check above, so the message must also be longer than it.
    EXPECT_GT(outcome.value.size(), std::string_view{"Bad JSON from Claude: "}.size()) << "no description";
    // The nlohmann JSON library opens its exception texts with this tag, which means nothing to a
    // user and has to be cut off.
    EXPECT_EQ(outcome.value.find("[json.exception"), std::string::npos) << outcome.value;
}

// Some of these look harmless. A complete object followed by more text fails, since the body must
// be one JSON value. A lone 0xE9 is Latin-1, and in UTF-8 it would have to start a three-byte
// sequence. 1e999 is well-formed but beyond the range of a double. The 100,000 nested arrays are
// balanced and valid JSON, so they are refused for their depth alone.
INSTANTIATE_TEST_SUITE_P(
    Responses, ExtractBadJson,
    ::testing::Values(BadJsonCase{"Empty", ""},
                      BadJsonCase{"HtmlErrorPage", "<html><body><h1>502 Bad Gateway</h1></body></html>"},
                      BadJsonCase{"TruncatedObject", R"({"content":[{"text":"Dear)"},
                      BadJsonCase{"TrailingGarbage", R"({"content":[]} x)"},
                      BadJsonCase{"InvalidUtf8InString", "{\"content\":[{\"text\":\"caf\xE9\"}]}"},
                      BadJsonCase{"Latin1Body", "\xE9t\xE9"}, BadJsonCase{"NumberTooLarge", R"({"content":1e999})"},
                      BadJsonCase{"NestedTooDeep", std::string(100000, '[') + std::string(100000, ']')}));

// Together with the 100,000 levels above, this brackets the limit: 200 must pass. The body has no
// spaces or members to reorder, so it is its own compact form and can be compared as it stands.
TEST(ExtractAnswerNesting, ReasonableDepthIsWrittenBackInFull) {
    const std::string body = std::string(200, '[') + std::string(200, ']');
    EXPECT_EQ(extract_answer(body), GenerationOutcome::error("Unexpected Claude API response: " + body));
}

// The real nesting is three levels: object, array, object. A check that counted raw bytes would
// see more than 5,000 brackets opened and never closed.
TEST(ExtractAnswerNesting, BracketsInsideStringsDoNotCountAsDepth) {
    const std::string text(5000, '[');
    EXPECT_EQ(extract_answer(R"({"content":[{"text":")" + text + R"("}]})"), GenerationOutcome::text(text));
}

}  // namespace
}  // namespace penwright::anthropic
