#include "generation/openai_compatible/chat_stream.hpp"

#include <gtest/gtest.h>

namespace penwright::openai_compatible {
namespace {

using State = ChatStream::State;

ServerEvent chunk(const std::string& choice) {
    return {"message", R"({"id":"c","object":"chat.completion.chunk","choices":[)" + choice + "]}"};
}
ServerEvent delta(const std::string& text) {
    return chunk(R"({"index":0,"delta":{"content":")" + text + R"("},"finish_reason":null})");
}
ServerEvent finish(const char* reason) {
    return chunk(std::string{R"({"index":0,"delta":{},"finish_reason":")"} + reason + R"("})");
}
const ServerEvent ROLE = chunk(R"({"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null})");
const ServerEvent DONE{"message", "[DONE]"};
const ServerEvent USAGE{"message", R"({"id":"c","choices":[],"usage":{"total_tokens":9}})"};

struct Outcome {
    std::string text;
    State state;
    std::string error;
    bool may_retry;
    bool length_limit;
    bool operator==(const Outcome&) const = default;
    friend void PrintTo(const Outcome& o, std::ostream* os) {
        *os << ::testing::PrintToString(o.text) << " state " << static_cast<int>(o.state) << " error "
            << ::testing::PrintToString(o.error) << " retry " << o.may_retry << " limit " << o.length_limit;
    }
};

Outcome follow(const std::vector<ServerEvent>& events) {
    ChatStream stream;
    std::string text;
    for (const ServerEvent& e : events) text += stream.take(e);
    return {text, stream.state(), stream.error(), stream.may_retry(), stream.hit_length_limit()};
}

struct StreamCase {
    const char* name;
    std::vector<ServerEvent> events;
    Outcome expected;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class ChatEvents : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ChatEvents, GiveTheTextAndTheEnd) { EXPECT_EQ(follow(GetParam().events), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Streams, ChatEvents,
    ::testing::Values(
        StreamCase{"CompleteAnswer",
                   {ROLE, delta("Dear "), delta("Sam,\\nHi."), finish("stop"), USAGE, DONE},
                   {"Dear Sam,\nHi.", State::Finished, "", false, false}},
        StreamCase{"LengthLimit", {delta("Dear"), finish("length"), DONE}, {"Dear", State::Finished, "", false, true}},
        StreamCase{
            "DoneWithoutFinishReasonIsStillTheEnd", {delta("Dear"), DONE}, {"Dear", State::Finished, "", false, false}},
        StreamCase{"CutBeforeDone", {delta("Dear"), finish("stop")}, {"Dear", State::Open, "", false, false}},
        StreamCase{"OnlyTheFirstChoiceCounts",
                   {chunk(R"({"index":1,"delta":{"content":"other"}},{"index":0,"delta":{"content":"mine"}})"),
                    chunk(R"({"index":1,"delta":{"content":"x"}})"), DONE},
                   {"mine", State::Finished, "", false, false}},
        StreamCase{"NamedAndOddEventsAreSkipped",
                   {{"ping", "not json"},
                    {"message", "{}"},
                    chunk(R"("not an object")"),
                    delta("a"),
                    chunk(R"({"index":0,"delta":{"content":null,"tool_calls":[]}})"),
                    DONE},
                   {"a", State::Finished, "", false, false}},
        StreamCase{"DoneWithoutAnyChoice", {USAGE, DONE}, {"", State::Failed, "No text in response", false, false}},
        StreamCase{"ErrorChunkBeforeText",
                   {{"message", R"({"error":{"message":"The server is busy","type":"server_error"}})"}},
                   {"", State::Failed, "Service error: The server is busy", true, false}},
        StreamCase{
            "NamedErrorEventWithACode",
            {delta("Dear"), {"error", R"({"error":{"message":"Rate limit reached","code":"rate_limit_exceeded"}})"}},
            {"Dear", State::Failed, "Service error: Rate limit reached. Try again in a moment.", false, false}},
        StreamCase{"ErrorAsAPlainString",
                   {{"message", R"({"error":"model 'x' not found"})"}},
                   {"", State::Failed, "Service error: model 'x' not found", false, false}},
        StreamCase{"NamedErrorWithoutJson",
                   {{"error", "upstream went away"}},
                   {"", State::Failed, "Service error: upstream went away", false, false}},
        StreamCase{
            "ChunkWithoutJson",
            {delta("a"), {"message", "{\"choices\":"}},
            {"a", State::Failed, "Bad JSON from the service: a chunk of the answer holds no JSON", false, false}},
        StreamCase{"NothingAfterTheEndCounts",
                   {delta("a"), DONE, delta("b"), {"message", "garbage"}},
                   {"a", State::Finished, "", false, false}}));

}  // namespace
}  // namespace penwright::openai_compatible
