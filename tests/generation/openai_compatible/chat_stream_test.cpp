/*
 * Drives ChatStream with ready-made server events and checks the text it gives out, its final
 * state, its error and its token counts. Small builders wrap JSON into events, and testing::follow
 * feeds a list of them to a reader and sums up the outcome. Three suites share these builders: the
 * promises common to event readers, the peculiarities of chat completions, and the usage counts,
 * which are read from the stream after the events have gone through. A stream keeps state, so
 * every case starts with a new one.
 */
#include "generation/openai_compatible/chat_stream.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "event_reader_promises.hpp"
#include "generation/openai_compatible/chat_answer.hpp"

namespace penwright::openai_compatible {
namespace {

using State = ChatStream::State;
using testing::EventReaderPromises;
using testing::ReaderOutcome;

// Takes the raw inside of the choices array, so a caller can pass several choices separated by a
// comma, or something that is no object.
ServerEvent chunk(const std::string& choice) {
    return {"message", R"({"id":"c","object":"chat.completion.chunk","choices":[)" + choice + "]}"};
}
// The text is put between the quotes as it is: a quote, backslash or line break must come already
// escaped, or the chunk is no JSON.
ServerEvent delta(const std::string& text) {
    return chunk(R"({"index":0,"delta":{"content":")" + text + R"("},"finish_reason":null})");
}
// The last chunk of a choice has an empty delta and only the reason. It does not end the stream,
// since the usage chunk and DONE still follow.
ServerEvent finish(const char* reason) {
    return chunk(std::string{R"({"index":0,"delta":{},"finish_reason":")"} + reason + R"("})");
}
// Opens an answer with empty content, which adds nothing to the text.
const ServerEvent ROLE = chunk(R"({"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null})");
// The end mark is not JSON, so it has to be recognised before the data is parsed.
const ServerEvent DONE{"message", "[DONE]"};
// Its choices are empty, so a reader must not count on a first choice being there.
const ServerEvent USAGE{"message", R"({"id":"c","choices":[],"usage":{"total_tokens":9}})"};

// The parts every streamed answer has, as a chat completion sends them: errors come
// as chunks too.
const testing::EventReaderWords CHAT{
    .make = []() -> std::unique_ptr<EventReader> { return std::make_unique<ChatStream>(); },
    .opening = {ROLE},
    .text = delta,
    .stopped = {finish("stop"), USAGE},
    .stopped_at_limit = {finish("length"), USAGE},
    .end = DONE,
    .error_type = "message",
    .no_answer = {USAGE, DONE},
    .broken = {"message", "{\"choices\":"},
    .broken_message = "Bad JSON from the service: a chunk of the answer holds no JSON",
    .api_error_prefix = API_ERROR_PREFIX,
    .no_text_message = NO_TEXT_MESSAGE,
};

// The test bodies belong to EventReaderPromises; this only runs them with the words of CHAT, on
// readers made by its make function.
INSTANTIATE_TEST_SUITE_P(Chat, EventReaderPromises, ::testing::ValuesIn(testing::promises_for(CHAT)),
                         testing::promise_name);

// What only chat completions have: several choices, odd chunks, errors with a code
// and a server's failure that may be tried again.
struct StreamCase {
    const char* name;
    std::vector<ServerEvent> events;
    ReaderOutcome expected;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class ChatEvents : public ::testing::TestWithParam<StreamCase> {};

// One comparison covers text, state, message and both flags, so text given out before a failure is
// checked as well.
TEST_P(ChatEvents, GiveTheTextAndTheEnd) {
    ChatStream stream;
    EXPECT_EQ(testing::follow(stream, GetParam().events), GetParam().expected);
}

// In the first row index 1 stands before index 0 in the array, yet the text is "mine": the index
// decides, not the position. Reasoning fields add nothing, even beside content, so "so" is dropped
// and "Dear Sam" stays. An event named ping is skipped without its data being parsed. The first
// flag is true just for the server_error that came before any text; the rate limit after "Dear"
// leaves it false, keeps the text and adds advice to the message.
INSTANTIATE_TEST_SUITE_P(
    Streams, ChatEvents,
    ::testing::Values(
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
        StreamCase{"ErrorChunkBeforeText",
                   {{"message", R"({"error":{"message":"The server is busy","type":"server_error"}})"}},
                   {"", State::Failed, "Service error: The server is busy", true, false}},
        StreamCase{"ReasoningIsNeverTheAnswer",
                   {chunk(R"({"index":0,"delta":{"role":"assistant","reasoning_content":"Sam likes","content":null}})"),
                    chunk(R"({"index":0,"delta":{"reasoning":"cake"}})"),
                    chunk(R"({"index":0,"delta":{"reasoning_content":"so","content":"Dear Sam"}})"), DONE},
                   {"Dear Sam", State::Finished, "", false, false}},
        StreamCase{
            "NamedErrorEventWithACode",
            {delta("Dear"), {"error", R"({"error":{"message":"Rate limit reached","code":"rate_limit_exceeded"}})"}},
            {"Dear", State::Failed, "Service error: Rate limit reached. Try again in a moment.", false, false}}));

// The counts come when asked for, in a last chunk whose choices are empty; the
// chunks before it may say "usage": null. Odd counts are no counts.
struct UsageCase {
    const char* name;
    std::vector<ServerEvent> events;
    // Each count can be missing by itself: {{}, 0} means no prompt count and a completion count of
    // zero, which is not the same as none.
    TokenUsage expected;
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

// Takes any JSON value, so the rows can also send an array where an object belongs.
ServerEvent usage(const std::string& json) {
    return {"message", R"({"id":"c","object":"chat.completion.chunk","choices":[],"usage":)" + json + "}"};
}

class ChatUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ChatUsage, ComesFromTheServicesCounts) {
    ChatStream stream;
    const ReaderOutcome outcome = testing::follow(stream, GetParam().events);
    // Every row holds "Hi" once and reaches DONE, so this one outcome fits all and shows that odd
    // counts disturb neither the text nor the end.
    EXPECT_EQ(outcome, (ReaderOutcome{"Hi", State::Finished, "", false, false}));
    EXPECT_EQ(stream.usage(), GetParam().expected);
}

const ServerEvent DELTA_WITH_NULL_USAGE{
    "message", R"({"choices":[{"index":0,"delta":{"content":"Hi"},"finish_reason":null}],"usage":null})"};

// The first row gives {31, 7}; the total of 38 is not kept. Negative, fractional and huge numbers,
// a number written as a string, and a usage that is an array all leave the counts unset. In the
// last row 5 and 6 arrive after DONE, so 3 and 4 stay.
INSTANTIATE_TEST_SUITE_P(
    Counts, ChatUsage,
    ::testing::Values(UsageCase{"LastChunkWithoutChoices",
                                {ROLE, DELTA_WITH_NULL_USAGE, finish("stop"),
                                 usage(R"({"prompt_tokens":31,"completion_tokens":7,"total_tokens":38})"), DONE},
                                {31, 7}},
                      UsageCase{"NotAskedFor", {ROLE, DELTA_WITH_NULL_USAGE, finish("stop"), DONE}, {}},
                      UsageCase{
                          "OnlyOneCount", {DELTA_WITH_NULL_USAGE, usage(R"({"completion_tokens":0})"), DONE}, {{}, 0}},
                      UsageCase{"OddCounts",
                                {DELTA_WITH_NULL_USAGE, usage(R"({"prompt_tokens":-3,"completion_tokens":"7"})"),
                                 usage(R"({"prompt_tokens":2.5,"completion_tokens":1e30})"), usage("[1,2]"), DONE},
                                {}},
                      UsageCase{"NothingAfterTheEnd",
                                {DELTA_WITH_NULL_USAGE, usage(R"({"prompt_tokens":3,"completion_tokens":4})"), DONE,
                                 usage(R"({"prompt_tokens":5,"completion_tokens":6})")},
                                {3, 4}}));

}  // namespace
}  // namespace penwright::openai_compatible
