/*
 * Feeds hand-written server events to a MessageStream and checks the text it passes on, its end
 * state and its token counts. Small builders paste JSON together for the events; MESSAGES hands
 * those events to the shared promise cases, which cover what any reader must do. The two suites
 * below add what those cases leave out: several content blocks and usage counts. Both run through
 * follow(), which keeps handing over events after the end, so a case can also show that late
 * events change nothing.
 */
#include "generation/anthropic/message_stream.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "event_reader_promises.hpp"
#include "generation/anthropic/response_extraction.hpp"

namespace penwright::anthropic {
namespace {

using State = MessageStream::State;
using testing::EventReaderPromises;
using testing::ReaderOutcome;

ServerEvent start() {
    return {"message_start", R"({"type":"message_start","message":{"id":"m","content":[],"stop_reason":null}})"};
}
// The type goes into the JSON unescaped, and the index must match the one given to delta() for the
// text to belong to this block. With the defaults the two pair up as text block 0.
ServerEvent block_start(int index = 0, const char* type = "text") {
    return {"content_block_start", R"({"type":"content_block_start","index":)" + std::to_string(index) +
                                       R"(,"content_block":{"type":")" + type + R"(","text":""}})"};
}
// The text is pasted in without escaping, as EventReaderWords::text asks: a quote or line break
// must already be written as a JSON escape, or the event no longer parses.
ServerEvent delta(const std::string& text, int index = 0) {
    return {"content_block_delta", R"({"type":"content_block_delta","index":)" + std::to_string(index) +
                                       R"(,"delta":{"type":"text_delta","text":")" + text + R"("}})"};
}
ServerEvent message_delta(const char* reason) {
    return {"message_delta", std::string{R"({"type":"message_delta","delta":{"stop_reason":")"} + reason +
                                 R"("},"usage":{"output_tokens":5}})"};
}
// Objects in one source file are initialized in the order of their definitions. MESSAGES copies
// these events into its lists, so they have to stay above it.
const ServerEvent BLOCK_STOP{"content_block_stop", R"({"type":"content_block_stop","index":0})"};
const ServerEvent STOP{"message_stop", R"({"type":"message_stop"})"};
const ServerEvent PING{"ping", R"({"type": "ping"})"};

// The parts every streamed answer has, as the Messages API sends them.
const testing::EventReaderWords MESSAGES{
    .make = []() -> std::unique_ptr<EventReader> { return std::make_unique<MessageStream>(); },
    .opening = {start(), block_start(), PING},
    .text = [](const std::string& text) { return delta(text); },
    .stopped = {BLOCK_STOP, message_delta("end_turn")},
    .stopped_at_limit = {BLOCK_STOP, message_delta("max_tokens")},
    .end = STOP,
    .error_type = "error",
    .no_answer = {start(), STOP},
    .broken = {"content_block_delta", "{\"delta\":"},
    .broken_message = "Bad JSON from Claude: the content_block_delta event holds no JSON",
    .api_error_prefix = API_ERROR_PREFIX,
    .no_text_message = NO_TEXT_MESSAGE,
};

// Each ReaderPromise holds a pointer to its words, not a copy, so MESSAGES must live as long as
// the tests run. Being at namespace scope gives it that lifetime.
INSTANTIATE_TEST_SUITE_P(Messages, EventReaderPromises, ::testing::ValuesIn(testing::promises_for(MESSAGES)),
                         testing::promise_name);

// What only the Messages API has: several content blocks.
struct StreamCase {
    const char* name;
    std::vector<ServerEvent> events;
    ReaderOutcome expected;
    // GoogleTest finds this by argument-dependent lookup and shows the name in listings and
    // failures; the tests themselves are only numbered, since no name generator is given below.
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class MessageEvents : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MessageEvents, GiveTheTextAndTheEnd) {
    MessageStream stream;
    EXPECT_EQ(testing::follow(stream, GetParam().events), GetParam().expected);
}

// Block 0 is of type "thinking", so its "x" is dropped even though it arrives as a text_delta: the
// type of the block decides, not that of the delta. Block 1 is the first text block and gives
// "one". Block 2 is text too but comes later, so "two" is dropped. No stop reason is sent, and
// message_stop alone still brings Finished.
INSTANTIATE_TEST_SUITE_P(Streams, MessageEvents,
                         ::testing::Values(StreamCase{
                             "OnlyTheFirstTextBlockCounts",
                             {start(), block_start(0, "thinking"), block_start(1), delta("x", 0), delta("one", 1),
                              block_start(2), delta("two", 2), STOP},
                             {"one", State::Finished, "", false, false}}));

// The tokens read come in message_start, those written in message_delta, whose
// count is a running total: the last one holds.
struct UsageCase {
    const char* name;
    std::vector<ServerEvent> events;
    State state;
    // Input count first, then output count; a count left as {} is one the service never gave in a
    // usable form.
    TokenUsage expected;
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

// The usage is a whole JSON object, braces included. It sits inside "message" here, hence the two
// closing braces; in delta_with_usage it stands beside "delta" and needs one.
ServerEvent start_with_usage(const std::string& usage) {
    return {"message_start", R"({"type":"message_start","message":{"id":"m","content":[],"usage":)" + usage + "}}"};
}
ServerEvent delta_with_usage(const std::string& usage) {
    return {"message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":)" + usage + "}"};
}

class MessageUsage : public ::testing::TestWithParam<UsageCase> {};

// Every case must bring exactly the text "Hi", because the text is checked here and not in the
// table. A bad count may therefore never cost the answer.
TEST_P(MessageUsage, ComesFromTheServicesCounts) {
    MessageStream stream;
    const ReaderOutcome outcome = testing::follow(stream, GetParam().events);
    EXPECT_EQ(outcome.state, GetParam().state) << outcome.error;
    EXPECT_EQ(outcome.text, "Hi");
    EXPECT_EQ(stream.usage(), GetParam().expected);
}

// In StartAndDelta the 1 from message_start gives way to the 6 from message_delta. In the second
// case 25 and 6 are replaced by 27 and 9, and the counts of 1 after message_stop are ignored. A
// stream cut before message_delta keeps the input of 25 but no output count, so the 1 in
// message_start is not taken for one. In the last case the start is cut-off JSON and "6" is a
// string, not a number: both counts stay empty, yet the answer finishes.
INSTANTIATE_TEST_SUITE_P(
    Counts, MessageUsage,
    ::testing::Values(UsageCase{"StartAndDelta",
                                {start_with_usage(R"({"input_tokens":25,"output_tokens":1})"), block_start(),
                                 delta("Hi"), BLOCK_STOP, delta_with_usage(R"({"output_tokens":6})"), STOP},
                                State::Finished,
                                {25, 6}},
                      UsageCase{"TheLastDeltaHoldsAndMayBringTheInput",
                                {start_with_usage(R"({"input_tokens":25,"output_tokens":1})"), block_start(),
                                 delta("Hi"), delta_with_usage(R"({"output_tokens":6})"),
                                 delta_with_usage(R"({"input_tokens":27,"output_tokens":9})"), STOP,
                                 delta_with_usage(R"({"input_tokens":1,"output_tokens":1})")},
                                State::Finished,
                                {27, 9}},
                      UsageCase{
                          "CutBeforeTheDelta",
                          {start_with_usage(R"({"input_tokens":25,"output_tokens":1})"), block_start(), delta("Hi")},
                          State::Open,
                          {25, {}}},
                      UsageCase{"AStartWithoutJsonCostsOnlyTheCount",
                                {{"message_start", "{\"message\":"},
                                 block_start(),
                                 delta("Hi"),
                                 delta_with_usage(R"({"output_tokens":"6"})"),
                                 STOP},
                                State::Finished,
                                {}}));

}  // namespace
}  // namespace penwright::anthropic
