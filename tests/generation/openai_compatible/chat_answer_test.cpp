/*
 * Feeds complete, unstreamed response bodies of a chat completion to extract_answer and compares
 * the whole outcome: the text, or the error message with its hint. Each row of the table is one
 * body, and the two small helpers below build the outcome it must give. No server or network takes
 * part, so a failure here points to the reading of the JSON or the wording of the errors.
 */
#include "generation/openai_compatible/chat_answer.hpp"

#include <gtest/gtest.h>

namespace penwright::openai_compatible {
namespace {

struct ExtractionCase {
    const char* name;
    std::string body;
    GenerationOutcome expected;
    friend void PrintTo(const ExtractionCase& c, std::ostream* os) { *os << c.name; }
};

class ExtractChatAnswer : public ::testing::TestWithParam<ExtractionCase> {};

TEST_P(ExtractChatAnswer, GivesTheAnswerOrTheMessage) {
    EXPECT_EQ(extract_answer(GetParam().body), GetParam().expected);
}

GenerationOutcome text(std::string t) { return GenerationOutcome::text(std::move(t)); }
// The hint defaults to Nothing, so a row that leaves it out also demands that no hint is given.
GenerationOutcome error(std::string m, ServiceHint hint = ServiceHint::Nothing) {
    return GenerationOutcome::error(std::move(m), hint);
}

// The hint can come from the code or the type: "invalid_api_key" gives Key although the type is
// the general invalid_request_error, and with the number 401 as code the type authentication_error
// decides. Foreign bodies are quoted up to 200 characters and then an ellipsis: {"detail":" takes
// 11, which leaves 189 of the 300 x. The 100000 open brackets must end as an ordinary error,
// without exhausting the stack.
INSTANTIATE_TEST_SUITE_P(
    Responses, ExtractChatAnswer,
    ::testing::Values(
        ExtractionCase{"FirstChoicesMessage",
                       R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Dear Sam,\nHi."}},
                                      {"index":1,"message":{"content":"no"}}]})",
                       text("Dear Sam,\nHi.")},
        ExtractionCase{"EmptyChoices", R"({"choices":[]})", error("No text in response")},
        ExtractionCase{"ContentNull", R"({"choices":[{"message":{"content":null}}]})", error("No text in response")},
        ExtractionCase{"KeyRefusedByCode",
                       R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error",
                                    "code":"invalid_api_key"}})",
                       error("Service error: Incorrect API key provided", ServiceHint::Key)},
        ExtractionCase{"KeyRefusedByType",
                       R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})",
                       error("Service error: Invalid API Key", ServiceHint::Key)},
        ExtractionCase{"ModelUnknown",
                       R"({"error":{"message":"The model `x` does not exist","type":"invalid_request_error",
                                    "code":"model_not_found"}})",
                       error("Service error: The model `x` does not exist", ServiceHint::Model)},
        ExtractionCase{"OtherKindsGetNoHint", R"({"error":{"message":"Bad request","type":"invalid_request_error"}})",
                       error("Service error: Bad request")},
        ExtractionCase{"ErrorAsAString", R"({"error":"model \"llama3\" not found, try pulling it first"})",
                       error("Service error: model \"llama3\" not found, try pulling it first")},
        ExtractionCase{"NoJson", "<html>502 Bad Gateway</html>",
                       error("Bad JSON from the service: the answer is no JSON: <html>502 Bad Gateway</html>")},
        ExtractionCase{
            "OtherJsonIsShownShortened", "{\"detail\":\"" + std::string(300, 'x') + "\"}",
            error("Unexpected response from the service: {\"detail\":\"" + std::string(189, 'x') + "\u2026")},
        ExtractionCase{
            "DeepNestingIsNoAnswer", std::string(100000, '['),
            error("Bad JSON from the service: the answer is no JSON: " + std::string(200, '[') + "\u2026")}));

}  // namespace
}  // namespace penwright::openai_compatible
