// The OpenAI-compatible service through the same exchange as the Messages API,
// against a real server on 127.0.0.1: what goes over the wire, how answers end,
// and the errors in words, tried again where the service asks for it.

#include "exchange_fixture.hpp"
#include "standin_api_server/chat_replies.hpp"

namespace penwright {
namespace {

using namespace penwright::testing;

// The fixture's prompt "  Be brief.\n" is trimmed and joined with the profile into the system
// message, while the user's instructions keep their closing line feed. The body is compared as one
// string, so the order of the keys and an empty Extra Info count as well.
TEST(ExchangeChat, OnePostWithTheHeadersAndTheBodyByteForByte) {
    LoopbackServer server{{streamed_chat_answer("Dear Sam,\nSee you soon.")}};
    const Seen r = ask(chat_config(server), request_for("Write \"a\" note\n"));
    expect_seen(r, {How::Complete, "", "Dear Sam,\nSee you soon."});
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    const ReceivedRequest& request = received.front();
    EXPECT_EQ(request.method, "POST");
    // The base URL ends in /v1, and the exchange adds the rest of the path.
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.header("authorization"), "Bearer " + KEY);
    EXPECT_EQ(request.header("content-type"), "application/json");
    // The key goes out in the authorization header alone, not a second time under this name.
    EXPECT_EQ(request.header("x-api-key"), std::nullopt);
    EXPECT_EQ(request.body,
              "{\"max_tokens\":4096,"
              "\"messages\":[{\"content\":\"Be brief.\\n\\n[User Profile]\\nName: Ada Lovelace\\nGender: female\\n"
              "Writing Style: Plain.\\nExtra Info: \\n\",\"role\":\"system\"},"
              "{\"content\":\"Write \\\"a\\\" note\\n\",\"role\":\"user\"}],"
              "\"model\":\"test-model\","
              "\"stream\":true,"
              "\"stream_options\":{\"include_usage\":true}}");
}

// An empty key must leave the header out altogether, not send "Bearer " with nothing behind it.
TEST(ExchangeChat, WithoutAKeyNoAuthorizationIsSent) {
    LoopbackServer server{{streamed_chat_answer("Hi.")}};
    expect_seen(ask(chat_config(server), request_for("Write a note", "")), {How::Complete, "", "Hi."});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().header("authorization"), std::nullopt);
}

const std::string HEAD{EVENT_STREAM_HEAD};

struct ChatCase {
    const char* name;
    std::vector<Reply> replies;
    Expected expected;
    // Counts the first request too: the two retry_waits of config_for allow 1 + 2 = 3.
    std::size_t requests;  // 3 where the answer is tried again twice
    friend void PrintTo(const ChatCase& c, std::ostream* os) { *os << c.name; }
};

class ChatAnswer : public ::testing::TestWithParam<ChatCase> {};

TEST_P(ChatAnswer, EndsAsTheServiceSaid) {
    const ChatCase& c = GetParam();
    // RateLimitedTriedTwiceMore lists one reply for three requests and relies on the server giving
    // its last reply again.
    LoopbackServer server{c.replies};
    expect_seen(ask(chat_config(server)), c.expected);
    EXPECT_EQ(server.requests().size(), c.requests);
}

// A stream is complete only with CHAT_DONE: CutBeforeDone has its finish reason and still ends as
// Broken. Whether a failure is tried again depends on its kind and on the text so far. The 429,
// the 503 and a server_error chunk before any text are retried; the same chunk after text is not,
// since the caller already holds part of that answer and a new one would be added to it. The
// refused key, the unknown model and the gateway page end after one request.
INSTANTIATE_TEST_SUITE_P(
    Answers, ChatAnswer,
    ::testing::Values(
        ChatCase{"StreamedInPieces",
                 {{{HEAD + chat_delta("Here is the note:\n\nDear "), 20ms},
                   {chat_delta("Sam,\nHi."), 20ms},
                   {chat_finish("stop") + CHAT_DONE}}},
                 {How::Complete, "", "Dear Sam,\nHi."},
                 1},
        ChatCase{"LengthLimit",
                 {streamed_chat_answer("Dear Sam, the cake is", "length")},
                 {How::LengthLimit, "", "Dear Sam, the cake is"},
                 1},
        ChatCase{"CutBeforeDone",
                 {{{HEAD + chat_delta("Dear Sam,\nHi") + chat_finish("stop")}}},
                 {How::Broken, "Request failed: the connection closed before the answer was complete", "Dear Sam,\nHi"},
                 1},
        ChatCase{"InOnePiece",
                 {{{http_response(200, "application/json", chat_answer_body("Dear Sam,\nHi."))}}},
                 {How::Complete, "", "Dear Sam,\nHi."},
                 1},
        ChatCase{"KeyRefused",
                 {{{http_response(401, "application/json",
                                  chat_error_body("invalid_request_error", "Incorrect API key provided",
                                                  "invalid_api_key"))}}},
                 {How::Broken, "Service error: Incorrect API key provided", "", ServiceHint::Key},
                 1},
        ChatCase{"ModelUnknown",
                 {{{http_response(404, "application/json", R"({"error":"model \"llama9\" not found"})")}}},
                 {How::Broken, "Service error: model \"llama9\" not found", ""},
                 1},
        ChatCase{"RateLimitedTriedTwiceMore",
                 {{{chat_error_response(429, "requests", "Rate limit reached")}}},
                 {How::Broken, "Service error: Rate limit reached", ""},
                 3},
        ChatCase{"LoadingModelThenAnswer",
                 {{{chat_error_response(503, "unavailable_error", "Loading model")}}, streamed_chat_answer("Hi.")},
                 {How::Complete, "", "Hi."},
                 2},
        ChatCase{"ServerErrorChunkBeforeTextThenAnswer",
                 {{{HEAD + chat_error_chunk("server_error", "The server had an error")}}, streamed_chat_answer("Hi.")},
                 {How::Complete, "", "Hi."},
                 2},
        ChatCase{"ErrorChunkAfterTextIsNotRetried",
                 {{{HEAD + chat_delta("Dear Sam,\nThe cake"), 50ms},
                   {chat_error_chunk("server_error", "The server had an error")}}},
                 {How::Broken, "Service error: The server had an error", "Dear Sam,\nThe cake"},
                 1},
        ChatCase{"GatewayPageWithoutJson",
                 {{{http_response(502, "text/html", "<html>Bad Gateway</html>")}}},
                 {How::Broken, "Bad JSON from the service: the answer is no JSON: <html>Bad Gateway</html>", ""},
                 1}));

// The configured first wait is 100 ms, so a gap of at least 1 s between the two arrivals can only
// come from the header.
TEST(ExchangeChat, WaitsAsLongAsRetryAfterSays) {
    LoopbackServer server{
        {{{chat_error_response(429, "requests", "Slow down", "retry-after: 1\r\n")}}, streamed_chat_answer("Hi.")}};
    expect_seen(ask(chat_config(server)), {How::Complete, "", "Hi."});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GE(requests[1].arrived - requests[0].arrived, 1s);
}

TEST(ExchangeChat, StopEndsAStreamAtOnce) {
    LoopbackServer server{{{{HEAD + chat_delta("Dear"), HOLD_OPEN}}}};
    // Written by the stopper thread while the exchange reads it, hence atomic. It is declared
    // before the thread and the thread is joined before the test ends, so the reference stays
    // valid.
    std::atomic<bool> stop{false};
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    // The check is called from within the exchange, which must ask again while it waits: the
    // server holds the connection open and sends nothing more that could wake it.
    const Seen r = ask(chat_config(server), request_for(), [&stop] { return stop.load(); });
    stopper.join();
    EXPECT_EQ(r.end.how, How::Stopped);
    // Counted from the start, with STOP set after 200 ms. The bound is far below the silence limit
    // of 10 s, so a missed STOP cannot pass as a timeout. The text is not compared here.
    EXPECT_LT(r.took(), 2s);
}

}  // namespace
}  // namespace penwright
