// The service's own token counts of a run, from either service, and a strict
// server's refusal of the chat request's "stream_options" (which asks for them),
// asked again at once without it.

#include "exchange_fixture.hpp"
#include "standin_api_server/chat_replies.hpp"

namespace penwright {
namespace {

using namespace penwright::testing;

// Held as a std::string so that the cases can join events to it with +.
const std::string CHAT_HEAD{EVENT_STREAM_HEAD};

// A streamed reply with token counts at the places where its service puts them, and the counts
// that must come out with the end of the run.
struct UsageCase {
    const char* name;
    ServiceKind service;
    Reply reply;
    Expected expected;
    // The request's tokens first, then the answer's. A count the service never sent stays at its
    // default, as in {25, {}}.
    TokenUsage usage;
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ComesWithTheEnd) {
    const UsageCase& c = GetParam();
    LoopbackServer server{{c.reply}};
    const Seen r =
        ask(c.service == ServiceKind::OpenAiCompatible ? chat_config(server) : config_for(server.base_url()));
    expect_seen(r, c.expected);
    // Checked for every kind of end, so counts must survive a run that hits the limit or breaks
    // off.
    EXPECT_EQ(r.end.usage, c.usage);
}

// The Messages API splits the counts: 25 comes with the opening and 7 with the closing, so a
// stream cut in between still reports 25. The chat service sends both in one chunk after the one
// with the finish reason. A client that stopped reading at "stop" would lose the 31 and 5.
INSTANTIATE_TEST_SUITE_P(
    Ends, Usage,
    ::testing::Values(
        UsageCase{"MessagesComplete",
                  ServiceKind::AnthropicMessages,
                  {{std::string{EVENT_STREAM_HEAD} + message_opening("standin", 25) + text_delta("Dear Sam,\nHi.") +
                    message_closing("end_turn", 7)}},
                  {How::Complete, "", "Dear Sam,\nHi."},
                  {25, 7}},
        UsageCase{"MessagesAtTheTokenLimit",
                  ServiceKind::AnthropicMessages,
                  {{std::string{EVENT_STREAM_HEAD} + message_opening("standin", 25) + text_delta("Dear Sam") +
                    message_closing("max_tokens", 4096)}},
                  {How::LengthLimit, "", "Dear Sam"},
                  {25, 4096}},
        UsageCase{
            "MessagesBrokenAfterTheStart",
            ServiceKind::AnthropicMessages,
            {{std::string{EVENT_STREAM_HEAD} + message_opening("standin", 25) + text_delta("Dear Sam,\nHi")}},
            {How::Broken, "Request failed: the connection closed before the answer was complete", "Dear Sam,\nHi"},
            {25, {}}},
        UsageCase{"ChatCompleteWithTheLastChunkWithoutChoices",
                  ServiceKind::OpenAiCompatible,
                  {{CHAT_HEAD + chat_delta("Dear Sam,\nHi.") + chat_finish("stop") + chat_usage(31, 5) + CHAT_DONE}},
                  {How::Complete, "", "Dear Sam,\nHi."},
                  {31, 5}},
        UsageCase{"ChatAtTheTokenLimit",
                  ServiceKind::OpenAiCompatible,
                  {{CHAT_HEAD + chat_delta("Dear Sam") + chat_finish("length") + chat_usage(31, 4096) + CHAT_DONE}},
                  {How::LengthLimit, "", "Dear Sam"},
                  {31, 4096}},
        UsageCase{"ChatWithoutCounts",
                  ServiceKind::OpenAiCompatible,
                  {streamed_chat_answer("Hi.")},
                  {How::Complete, "", "Hi."},
                  {}}));

// The member exactly as it stands in the body. The comma before it belongs to it, so that cutting
// it out leaves valid JSON.
const std::string STREAM_OPTIONS = ",\"stream_options\":{\"include_usage\":true}";

// The refusal comes before any answer; the run goes on without counts.
TEST(StreamOptions, RefusedAreAskedForAgainAtOnceWithoutThem) {
    LoopbackServer server{{{{chat_stream_options_refusal()}}, streamed_chat_answer("Dear Sam,\nHi.")}};
    const Seen r = ask(chat_config(server));
    expect_seen(r, {How::Complete, "", "Dear Sam,\nHi."});
    // The second request no longer asks for counts and the scripted answer carries none, so the
    // usage stays at its default.
    EXPECT_EQ(r.end.usage, TokenUsage{});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The expected second body is made from the first by cutting out the one member. Anything else
    // that differs between the two requests shows up as a mismatch.
    std::string without = requests[0].body;
    const std::size_t member = without.find(STREAM_OPTIONS);
    // Guards the erase below, which would throw std::out_of_range if the member were not found.
    ASSERT_NE(member, std::string::npos) << without;
    without.erase(member, STREAM_OPTIONS.size());
    EXPECT_EQ(requests[1].body, without);
    EXPECT_EQ(requests[1].header("authorization"), requests[0].header("authorization"));
    EXPECT_EQ(requests[1].header("content-type"), requests[0].header("content-type"));
    EXPECT_EQ(requests[1].target, requests[0].target);
}

// Scripted replies in the order the requests meet them, and how the run must end.
struct RefusalCase {
    const char* name;
    ServiceKind service;
    std::vector<Reply> replies;
    Expected expected;
    // Counts every request of the run: the first, the one without stream_options, and any retries.
    std::size_t requests;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Covers both services, because only the chat request has stream_options to leave out.
TEST_P(Refusal, IsAskedAgainWithoutStreamOptionsOnceAtMost) {
    const RefusalCase& c = GetParam();
    LoopbackServer server{c.replies};
    const Seen r =
        ask(c.service == ServiceKind::OpenAiCompatible ? chat_config(server) : config_for(server.base_url()));
    expect_seen(r, c.expected);
    EXPECT_EQ(server.requests().size(), c.requests);
}

// Says nothing of stream_options, to show that the message does not decide whether the second form
// is tried.
const std::string CONTEXT_TOO_LONG = "This model's maximum context length is 4096 tokens";

// With the context error both forms are refused alike: two requests, and the error is passed on
// without a third. In the retry case 400 leads to the second form, 429 and 503 use up both
// retries, and the fourth request gets the answer. The Messages request ends after its first 400.
INSTANTIATE_TEST_SUITE_P(
    Refusals, Refusal,
    ::testing::Values(
        // Servers whose checks are pydantic's refuse extra members with 422, not naming them.
        RefusalCase{"ExtraMembersNotPermitted",
                    ServiceKind::OpenAiCompatible,
                    {{{http_response(422, "application/json",
                                     chat_error_body("invalid_request_error", "Extra inputs are not permitted"))}},
                     streamed_chat_answer("Hi.")},
                    {How::Complete, "", "Hi."},
                    2},
        RefusalCase{"RefusedForAnotherReasonAlike",
                    ServiceKind::OpenAiCompatible,
                    {{{chat_error_response(400, "invalid_request_error", CONTEXT_TOO_LONG)}}},
                    {How::Broken, "Service error: " + CONTEXT_TOO_LONG, ""},
                    2},
        // The second form is a new request, not a retry: both retries remain.
        RefusalCase{"TheRetriesRemain",
                    ServiceKind::OpenAiCompatible,
                    {{{chat_stream_options_refusal()}},
                     {{chat_error_response(429, "requests", "Rate limit reached")}},
                     {{chat_error_response(503, "unavailable_error", "Loading model")}},
                     streamed_chat_answer("Hi.")},
                    {How::Complete, "", "Hi."},
                    4},
        RefusalCase{"NotForTheMessagesApi",
                    ServiceKind::AnthropicMessages,
                    {{{error_response(400, "invalid_request_error", "max_tokens: too large")}}},
                    {How::Broken, "Claude API error: max_tokens: too large", ""},
                    1}));

}  // namespace
}  // namespace penwright
