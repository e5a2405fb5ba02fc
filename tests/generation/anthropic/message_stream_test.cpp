#include "generation/anthropic/message_stream.hpp"

#include <gtest/gtest.h>

namespace penwright::anthropic {
namespace {

using State = MessageStream::State;

ServerEvent start() {
    return {"message_start", R"({"type":"message_start","message":{"id":"m","content":[],"stop_reason":null}})"};
}
ServerEvent block_start(int index = 0, const char* type = "text") {
    return {"content_block_start", R"({"type":"content_block_start","index":)" + std::to_string(index) +
                                       R"(,"content_block":{"type":")" + type + R"(","text":""}})"};
}
ServerEvent delta(const std::string& text, int index = 0) {
    return {"content_block_delta", R"({"type":"content_block_delta","index":)" + std::to_string(index) +
                                       R"(,"delta":{"type":"text_delta","text":")" + text + R"("}})"};
}
ServerEvent message_delta(const char* reason) {
    return {"message_delta", std::string{R"({"type":"message_delta","delta":{"stop_reason":")"} + reason +
                                 R"("},"usage":{"output_tokens":5}})"};
}
const ServerEvent BLOCK_STOP{"content_block_stop", R"({"type":"content_block_stop","index":0})"};
const ServerEvent STOP{"message_stop", R"({"type":"message_stop"})"};
const ServerEvent PING{"ping", R"({"type": "ping"})"};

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
    MessageStream stream;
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

class MessageEvents : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MessageEvents, GiveTheTextAndTheEnd) { EXPECT_EQ(follow(GetParam().events), GetParam().expected); }

const ServerEvent OVERLOADED{"error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"};

INSTANTIATE_TEST_SUITE_P(
    Streams, MessageEvents,
    ::testing::Values(
        StreamCase{"CompleteAnswer",
                   {start(), block_start(), PING, delta("Dear "), delta("Sam,\\nHi."), BLOCK_STOP,
                    message_delta("end_turn"), STOP},
                   {"Dear Sam,\nHi.", State::Finished, "", false, false}},
        StreamCase{"LengthLimit",
                   {start(), block_start(), delta("Dear"), BLOCK_STOP, message_delta("max_tokens"), STOP},
                   {"Dear", State::Finished, "", false, true}},
        StreamCase{"UnknownEventsAreSkipped",
                   {start(), {"future_event", "not even json"}, block_start(), delta("a"), {"message", "{}"}, STOP},
                   {"a", State::Finished, "", false, false}},
        StreamCase{"OnlyTheFirstTextBlockCounts",
                   {start(), block_start(0, "thinking"), block_start(1), delta("x", 0), delta("one", 1), block_start(2),
                    delta("two", 2), STOP},
                   {"one", State::Finished, "", false, false}},
        StreamCase{"OpenWithoutStop", {start(), block_start(), delta("Dear")}, {"Dear", State::Open, "", false, false}},
        StreamCase{"ErrorBeforeText",
                   {start(), OVERLOADED},
                   {"", State::Failed, "Claude API error: Overloaded. Try again in a moment.", true, false}},
        StreamCase{"ErrorAfterTextEndsTheStream",
                   {start(), block_start(), delta("Dear"), OVERLOADED, delta(" Sam"), STOP},
                   {"Dear", State::Failed, "Claude API error: Overloaded. Try again in a moment.", true, false}},
        StreamCase{
            "ErrorThatIsNotJson", {{"error", "boom"}}, {"", State::Failed, "Claude API error: boom", false, false}},
        StreamCase{
            "DeltaThatIsNotJson",
            {start(), block_start(), {"content_block_delta", "{\"delta\":"}},
            {"", State::Failed, "Bad JSON from Claude: the content_block_delta event holds no JSON", false, false}},
        StreamCase{
            "StopWithoutAnyTextBlock", {start(), STOP}, {"", State::Failed, "No text in response", false, false}},
        StreamCase{"EmptyTextBlockIsAnEmptyAnswer",
                   {start(), block_start(), BLOCK_STOP, STOP},
                   {"", State::Finished, "", false, false}}));

}  // namespace
}  // namespace penwright::anthropic
