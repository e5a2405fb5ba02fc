// The service's answers as the caller of stream_text meets them: whole or
// streamed, well-formed or broken, slow, silent, or stopped.

#include <sstream>

#include "exchange_fixture.hpp"

namespace penwright {
namespace {

using namespace penwright::testing;

const std::string JSON = "application/json";
// The head and the opening events that a streamed answer starts with; the cases append their text
// and their ending to it.
const std::string STREAM = std::string{EVENT_STREAM_HEAD} + message_opening();

// The first part alone passes nothing on, since the introduction and "Dear" are not yet a complete
// first line. With the second part the introduction is dropped and "Dear Sam,\nSee" goes out as
// the first piece. The \r\n further on reaches the caller as \n.
TEST(Streaming, TextIsPassedOnCleanedAsItArrives) {
    LoopbackServer server{{{{STREAM + text_delta("Here is the note:\n\nDear"), 100ms},
                            {text_delta(" Sam,\nSee"), 100ms},
                            {PING, 400ms},
                            {text_delta(" you \u00E9\r\n"), 100ms},
                            {text_delta("soon.") + message_closing()}}}};
    const Seen r = ask(config_for(server.base_url()));
    expect_seen(r, {How::Complete, "", "Dear Sam,\nSee you \u00E9\nsoon."});
    // A lower bound, as the count of pieces may depend on how the bytes arrive.
    ASSERT_GE(r.pieces.size(), 3u);
    EXPECT_EQ(r.pieces.front(), "Dear Sam,\nSee");
    // The first line went on long before the answer was complete.
    EXPECT_GE(r.ended - r.times.front(), 400ms);
}

TEST(ExchangeFailure, NoServerIsARequestFailure) {
    const Seen r = ask(config_for("http://127.0.0.1:" + std::to_string(unused_port())));
    expect_seen(r, {How::Broken, "Request failed: ", ""});
}

TEST(ExchangeFailure, AWholeAnswerLargerThan32MiBIsNotRead) {
    // (32u << 20) + 1 is 33554433 bytes, one more than 32 MiB, so this is the smallest body that
    // must be refused.
    LoopbackServer server{{{{http_response(200, JSON, std::string((32u << 20) + 1, ' '))}}}};
    expect_seen(ask(config_for(server.base_url())),
                {How::Broken, "Bad JSON from Claude: the response is larger than 32 MiB", ""});
}

// One answer, one request: none of these is retried.
struct AnswerCase {
    const char* name;
    Reply reply;
    Expected expected;
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class Answer : public ::testing::TestWithParam<AnswerCase> {};

// config_for allows two retries, so the count of one request shows that the exchange chose not to
// use them, rather than that it had none.
TEST_P(Answer, EndsTheExchangeAsExpected) {
    LoopbackServer server{{GetParam().reply}};
    expect_seen(ask(config_for(server.base_url())), GetParam().expected);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The chunk's size line promises 50 bytes more than are sent, so the connection closes inside the
// chunk. The sum is worked out before it is written, and in hexadecimal as chunked encoding
// requires: 200 bytes of events would be announced as fa.
std::string chunked_stream_cut_mid_chunk() {
    const std::string events = message_opening() + text_delta("Dear Sam,\nHi");
    std::ostringstream chunk;
    chunk << std::hex << events.size() + 50 << "\r\n" << events;
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk.str();
}

// The body decides here and not the status: a 500 with usable content is complete. Only the first
// content element counts, so its numeric text gives "No text in response" although a later element
// has a string. ClosedMidBody promises 100 bytes and sends fewer. ClosedBeforeAnyResponse has an
// empty reply, so the connection closes without a byte. An expected error ending in ": " is
// compared as a prefix.
INSTANTIATE_TEST_SUITE_P(
    Whole, Answer,
    ::testing::Values(
        AnswerCase{"AnswerIsCleaned",
                   {{http_response(200, JSON, answer_body("Here is Dear Sam,\nSee you soon."))}},
                   {How::Complete, "", "Dear Sam,\nSee you soon."}},
        AnswerCase{"StatusIsNotExamined",
                   {{http_response(500, JSON, R"({"content":[{"text":"Fine."}]})")}},
                   {How::Complete, "", "Fine."}},
        AnswerCase{"CleanUpMayLeaveNothing",
                   {{http_response(200, JSON, R"({"content":[{"text":"Here is:"}]})")}},
                   {How::Complete, "", ""}},
        AnswerCase{"ErrorString",
                   {{http_response(400, JSON, R"({"error":"Bad request"})")}},
                   {How::Broken, "Claude API error: Bad request", ""}},
        AnswerCase{"ArrayBody",
                   {{http_response(200, JSON, "[ 1, \"two\" ]")}},
                   {How::Broken, R"(Unexpected Claude API response: [1,"two"])", ""}},
        AnswerCase{"EmptyContent",
                   {{http_response(200, JSON, R"({"content":[]})")}},
                   {How::Broken, "No text in response", ""}},
        AnswerCase{"FirstElementWithoutStringText",
                   {{http_response(200, JSON, R"({"content":[{"type":"text","text":7},{"text":"later"}]})")}},
                   {How::Broken, "No text in response", ""}},
        AnswerCase{"HtmlErrorPage",
                   {{http_response(502, "text/html", "<html><body>Bad Gateway</body></html>")}},
                   {How::Broken, "Bad JSON from Claude: ", ""}},
        AnswerCase{"NotUtf8",
                   {{http_response(200, JSON, "{\"content\":[{\"text\":\"caf\xE9\"}]}")}},
                   {How::Broken, "Bad JSON from Claude: ", ""}},
        AnswerCase{"EmptyBody", {{http_response(204, JSON, "")}}, {How::Broken, "Bad JSON from Claude: ", ""}},
        AnswerCase{"ClosedMidBody",
                   {{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
                     "{\"content\":[{\"text\":\"Dear"}},
                   {How::Broken, "Bad JSON from Claude: ", ""}},
        AnswerCase{"ClosedBeforeAnyResponse", {}, {How::Broken, "Request failed: ", ""}}));

// Text that arrived before a failure stays with the caller, so the broken cases expect both the
// error and the text so far. The oversized event is 1 MiB and one byte of data without a line end:
// it has to be refused while it is still coming in, as it never finishes.
INSTANTIATE_TEST_SUITE_P(
    Streamed, Answer,
    ::testing::Values(AnswerCase{"LengthLimit",
                                 streamed_answer("Dear Sam, the cake is", "max_tokens"),
                                 {How::LengthLimit, "", "Dear Sam, the cake is"}},
                      AnswerCase{"CutMidStream",
                                 {{STREAM + text_delta("Dear Sam,\nThe ca")}},
                                 {How::Broken, "Request failed: the connection closed before the answer was complete",
                                  "Dear Sam,\nThe ca"}},
                      AnswerCase{"ChunkedStreamCutMidChunk",
                                 {{chunked_stream_cut_mid_chunk()}},
                                 {How::Broken, "Request failed: ", "Dear Sam,\nHi"}},
                      AnswerCase{"EventLargerThan1MiB",
                                 {{STREAM + text_delta("Dear Sam,\nHi") + "data: " + std::string((1u << 20) + 1, 'x')}},
                                 {How::Broken, "Request failed: an event of the answer is larger than 1 MiB",
                                  "Dear Sam,\nHi"}},
                      AnswerCase{"ErrorEventBeforeText",
                                 {{STREAM + error_event("api_error", "Internal server error")}},
                                 {How::Broken, "Claude API error: Internal server error", ""}}));

// The two limits, shortened: the response must begin within the first, and the
// body then may not go quiet for longer than the second. Only silence is limited,
// so a slow answer that keeps coming may take longer as a whole.
struct TimeLimitCase {
    const char* name;
    Reply reply;
    std::chrono::milliseconds response_timeout;
    std::chrono::milliseconds silence_timeout;
    Expected expected;
    // The lower bound shows that the exchange waited its limit out, or lasted as long as the
    // server's pauses, and did not give up early.
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds less_than;  // a loaded machine may be late, never early
    friend void PrintTo(const TimeLimitCase& c, std::ostream* os) { *os << c.name; }
};

class TimeLimit : public ::testing::TestWithParam<TimeLimitCase> {};

TEST_P(TimeLimit, EndsTheExchangeInItsTime) {
    const TimeLimitCase& c = GetParam();
    LoopbackServer server{{c.reply}};
    const Seen r = ask(config_for(server.base_url(), c.response_timeout, c.silence_timeout));
    expect_seen(r, c.expected);
    EXPECT_GE(r.took(), c.at_least);
    EXPECT_LT(r.took(), c.less_than);
}

// The length is that of the whole body in the slow case below: 11 bytes of {"content": and 27
// bytes for the rest make 38. It must change with that text, or the answer would end too early or
// never be complete.
const std::string WHOLE_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 38\r\n\r\n";

Reply steady_stream() {
    // 4 s of answer with an event every 0.25 s.
    Reply reply{{STREAM, 250ms}};
    // Even turns send a ping and odd ones a word, which makes eight words in all. With the opening
    // part there are 17 waits of 250 ms, 4.25 s together, so the case's lower bound of 4 s holds
    // while no gap comes near the silence limit of 1 s.
    for (int i = 0; i < 16; ++i) reply.push_back({i % 2 == 0 ? PING : text_delta("word "), 250ms});
    reply.push_back({text_delta("end.") + message_closing()});
    return reply;
}

// The message tells which limit ran out: "no response within" for the first, "nothing arrived for"
// for the second. A stalled whole body is reported as bad JSON, a stalled stream as a failed
// request. StreamFallsSilentAfterText has 10 s for the response and must end in under 3 s, so only
// the silence limit can have ended it.
INSTANTIATE_TEST_SUITE_P(
    Limits, TimeLimit,
    ::testing::Values(TimeLimitCase{"NoResponseWithinTheFirst",
                                    {{"", HOLD_OPEN}},
                                    1s,
                                    1s,
                                    {How::Broken, "Request failed: no response within 1 s", ""},
                                    1s,
                                    2500ms},
                      TimeLimitCase{"WholeBodyStallsAfterTheHead",
                                    {{WHOLE_HEAD + "{\"content\":", HOLD_OPEN}},
                                    1s,
                                    1s,
                                    {How::Broken, "Bad JSON from Claude: nothing arrived for 1 s", ""},
                                    1s,
                                    2500ms},
                      TimeLimitCase{"StreamFallsSilentAfterText",
                                    {{STREAM + text_delta("Dear Sam,\nThe cake"), HOLD_OPEN}},
                                    10s,
                                    1s,
                                    {How::Broken, "Request failed: nothing arrived for 1 s", "Dear Sam,\nThe cake"},
                                    1s,
                                    3s},
                      // 0.6 s before the head and 0.6 s of silence in the body: over one limit in total, under each.
                      TimeLimitCase{
                          "SlowHeadAndSlowBodyEachWithinTheirLimit",
                          {{"", 600ms}, {WHOLE_HEAD + "{\"content\":", 600ms}, {R"([{"text":"Dear Sam, hi."}]})"}},
                          1s,
                          1s,
                          {How::Complete, "", "Dear Sam, hi."},
                          1200ms,
                          3s},
                      TimeLimitCase{"SteadyStreamOutlastsTheSilenceLimit",
                                    steady_stream(),
                                    10s,
                                    1s,
                                    {How::Complete, "", "word word word word word word word word end."},
                                    4s,
                                    6s}));

// STOP ends the exchange at once, whatever it waits for.
struct StopCase {
    const char* name;
    std::vector<Reply> replies;
    // The text passed on before STOP; the caller keeps it.
    std::string text;
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class Stop : public ::testing::TestWithParam<StopCase> {};

// STOP comes after 300 ms and the whole exchange must take less than 1 s, while both of its time
// limits are 10 s. Neither limit can therefore be what ended it.
TEST_P(Stop, EndsTheExchangeAtOnce) {
    LoopbackServer server{GetParam().replies};
    const Seen r = ask_stopped_after(config_for(server.base_url()), 300ms);
    expect_seen(r, {How::Stopped, "", GetParam().text});
    EXPECT_LT(r.took(), 1s);
    EXPECT_EQ(server.requests().size(), 1u);
}

// In the second case the line feed after "Dear Sam," has been received but not passed on, so it is
// missing from the text. In the third, retry-after asks for 30 s, so STOP falls into the wait: the
// end is Stopped without the 429's error, and the second reply is never requested. With the
// configured first wait of 100 ms the retry would already have gone out.
INSTANTIATE_TEST_SUITE_P(
    Waits, Stop,
    ::testing::Values(StopCase{"ForTheResponse", {{{"", HOLD_OPEN}}}, ""},
                      StopCase{"ForMoreOfTheStream", {{{STREAM + text_delta("Dear Sam,\n"), HOLD_OPEN}}}, "Dear Sam,"},
                      StopCase{"BeforeARetry",
                               {{{error_response(429, "rate_limit_error", "Slow down", "retry-after: 30\r\n")}},
                                streamed_answer("never asked for")},
                               ""}));

}  // namespace
}  // namespace penwright
