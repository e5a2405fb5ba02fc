// Streamed answers, the service's errors and the retries, against real servers on
// 127.0.0.1 that play the service's part byte by byte.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "generation/generate_text.hpp"
#include "scripted_server.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedServer;
using Clock = std::chrono::steady_clock;
using How = GenerationEnd::How;
using Step = ScriptedServer::Step;
using Script = ScriptedServer::Script;

// There is no Content-Length and the connection is marked close, so the body lasts until the
// server closes the socket. HTTP alone therefore cannot tell a finished answer from a cut one;
// only the events inside can, above all message_stop.
const std::string STREAM_HEAD =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n";

// One server-sent event, ended by the blank line. dump() without an indent writes a single line
// and escapes line breaks inside strings, so a text such as "Dear Sam,\nHi" still fits on one data
// line.
std::string event(const std::string& type, const nlohmann::json& data) {
    return "event: " + type + "\ndata: " + data.dump() + "\n\n";
}
// The two events that come before any text. The content list is spelled out as array() because
// empty braces would become null in nlohmann::json. The block's text is empty, so opening() alone
// must give the caller no piece.
std::string opening() {
    return event("message_start", {{"type", "message_start"}, {"message", {{"id", "msg_1"}, {"content", nlohmann::json::array()}}}}) +
           event("content_block_start",
                 {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
}
std::string delta(const std::string& text) {
    return event("content_block_delta",
                 {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", text}}}});
}
// The three events that end an answer. The stop reason decides how the run ends: "end_turn" is
// reported as Complete, and "max_tokens" as LengthLimit although the stream itself ended properly.
std::string closing(const char* stop_reason = "end_turn") {
    return event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}) +
           event("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", stop_reason}}}}) +
           event("message_stop", {{"type", "message_stop"}});
}
const std::string PING = "event: ping\ndata: {\"type\": \"ping\"}\n\n";
std::string error_event(const char* type, const char* message) {
    return event("error", {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}});
}
// A whole HTTP error answer with the service's JSON error as its body. extra_headers is pasted
// between two header lines, so each header in it must bring its own \r\n, as "retry-after: 1\r\n"
// does. Content-Length counts the bytes of the dumped body, so it stays right for any message.
std::string error_response(int status, const char* type, const char* message, const std::string& extra_headers = "") {
    const std::string body = nlohmann::json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
    return "HTTP/1.1 " + std::to_string(status) + " Error\r\nContent-Type: application/json\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
// A script of a single step: head, events and end go out together, for tests in which the timing
// within the answer does not matter.
Script complete_stream(const std::string& text) { return {{STREAM_HEAD + opening() + delta(text) + closing()}}; }

// The silence limit is the only setting tests vary here. The two retry waits allow three requests
// in all, and are short enough to keep the retry tests quick while 100 ms and 300 ms can still be
// told apart. The 10 s limits lie well above the times the tests expect, so a run that ends by one
// of them stands out.
ApiConfig config_for(const std::string& base_url, std::chrono::milliseconds silence_timeout = 10s) {
    ApiConfig config;
    config.base_url = base_url;
    config.model = "test-model";
    config.response_timeout = 10s;
    config.silence_timeout = silence_timeout;
    config.retry_waits = {100ms, 300ms};
    return config;
}

// What the caller saw: the pieces, when each came, and the end.
struct Seen {
    std::vector<std::string> pieces;
    // Runs parallel to pieces: times[i] is when pieces[i] came, as the callback in ask() adds to
    // both.
    std::vector<Clock::time_point> times;
    GenerationEnd end;
    Clock::time_point started;
    Clock::time_point ended;

    std::string text() const {
        std::string all;
        for (const auto& p : pieces) all += p;
        return all;
    }
    std::chrono::milliseconds took() const { return std::chrono::duration_cast<std::chrono::milliseconds>(ended - started); }
};

// Makes one blocking call to stream_text and records it. The end time is taken after the call
// returns, so took() covers retries and their waits as well as the stream. Without a stop argument
// an empty StopCheck is passed.
Seen ask(const ApiConfig& config, const StopCheck& stop = {}) {
    Seen r;
    r.started = Clock::now();
    r.end = stream_text({"sk-test", "Write a note", "Be brief.", UserProfile{}}, config,
                        [&r](std::string_view piece) {
                            // The piece is a view, so its characters are copied into a string of
                            // our own before the callback returns.
                            r.pieces.emplace_back(piece);
                            r.times.push_back(Clock::now());
                        },
                        stop);
    r.ended = Clock::now();
    return r;
}

// The same, with STOP pressed `after` the start, from another thread.
Seen ask_stopped_after(const ApiConfig& config, std::chrono::milliseconds after) {
    // Atomic because the stopper thread writes it while the request is reading it through the stop
    // check.
    std::atomic<bool> stop{false};
    std::thread stopper([&stop, after] {
        std::this_thread::sleep_for(after);
        stop = true;
    });
    Seen r = ask(config, [&stop] { return stop.load(); });
    // The thread refers to the local stop flag, so it must have finished before this function
    // returns. Joining does not distort took(), since ask() has already noted the end time.
    stopper.join();
    return r;
}

TEST(Streaming, TextIsPassedOnCleanedAsItArrives) {
    // The deltas are cut at awkward places on purpose: the lead-in shares a delta with "Dear", a
    // greeting is split over two, and a line ends in a blank and \r\n. The cleaned text must lose
    // the lead-in, the blank and the \r, whatever the cuts. The pauses add up to 700 ms, the
    // longest of them around a ping that must leave no trace in the text.
    ScriptedServer server{{{STREAM_HEAD + opening() + delta("Here is the note:\n\nDear"), 100ms},
                           {delta(" Sam,\nSee"), 100ms},
                           {PING, 400ms},
                           {delta(" you \u00E9\r\n"), 100ms},
                           {delta("soon.") + closing()}},
                          ScriptedServer::AtEnd::Close};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end, (GenerationEnd{How::Complete, ""}));
    EXPECT_EQ(r.text(), "Dear Sam,\nSee you \u00E9\nsoon.");
    ASSERT_GE(r.pieces.size(), 3u);
    // "Dear" came with the first delta but is passed on only together with the second, so the
    // first piece spans both.
    EXPECT_EQ(r.pieces.front(), "Dear Sam,\nSee");
    // The first line went on long before the answer was complete.
    EXPECT_GE(r.ended - r.times.front(), 400ms);
    // The request itself must ask for a stream; the scripted server would send events either way.
    EXPECT_NE(server.received().find("\"stream\":true"), std::string::npos) << server.received();
}

TEST(Streaming, LengthLimitIsReported) {
    // Same stream as a complete one except for the stop reason. The text before the limit must
    // still reach the caller whole.
    ScriptedServer server{{{STREAM_HEAD + opening() + delta("Dear Sam, the cake is") + closing("max_tokens")}},
                          ScriptedServer::AtEnd::Close};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end.how, How::LengthLimit);
    EXPECT_EQ(r.text(), "Dear Sam, the cake is");
}

TEST(Streaming, ALongStreamWithSteadyEventsOutlastsEveryLimit) {
    // 4 s of answer with an event every 0.25 s, against a silence limit of 1 s.
    Script script{{STREAM_HEAD + opening(), 250ms}};
    // Even steps are pings and odd ones text, which gives eight words. With the opening there are
    // 17 pauses of 250 ms, 4.25 s in all, so the run is more than four times as long as the
    // silence limit but no single gap comes near it.
    for (int i = 0; i < 16; ++i) script.push_back({i % 2 == 0 ? PING : delta("word "), 250ms});
    script.push_back({delta("end.") + closing()});
    ScriptedServer server{std::move(script), ScriptedServer::AtEnd::Close};
    const Seen r = ask(config_for(server.base_url(), 1s));
    EXPECT_EQ(r.end, (GenerationEnd{How::Complete, ""}));
    EXPECT_EQ(r.text(), "word word word word word word word word end.");
    EXPECT_GE(r.took(), 4s);
}

TEST(Streaming, SilenceAfterTextBreaksTheStreamWithTheTimeOut) {
    // HoldOpen leaves the connection up with nothing more to read, so only the silence limit can
    // end this run.
    ScriptedServer server{{{STREAM_HEAD + opening() + delta("Dear Sam,\nThe cake"), 0ms}}, ScriptedServer::AtEnd::HoldOpen};
    const Seen r = ask(config_for(server.base_url(), 1s));
    EXPECT_EQ(r.end, GenerationEnd::broken("Request failed: nothing arrived for 1 s"));
    EXPECT_EQ(r.text(), "Dear Sam,\nThe cake");
    EXPECT_GE(r.took(), 1s);
    // Well under the 10 s response limit, so it was the 1 s silence limit that ended the run.
    EXPECT_LT(r.took(), 3s);
}

TEST(Streaming, ConnectionCutMidStreamIsBroken) {
    // The stream stops without closing(), so message_stop never comes. The unfinished line must
    // still be handed over, and one request is expected: text the caller already has cannot be
    // taken back, so asking again would repeat it.
    ScriptedServer server{{{STREAM_HEAD + opening() + delta("Dear Sam,\nThe ca")}}, ScriptedServer::AtEnd::Close};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end, GenerationEnd::broken("Request failed: the connection closed before the answer was complete"));
    EXPECT_EQ(r.text(), "Dear Sam,\nThe ca");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Streaming, ChunkedStreamCutMidChunkIsBroken) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string events = opening() + delta("Dear Sam,\nHi");
    std::ostringstream chunk;
    // The chunk's size, in hex as chunked encoding wants it, promises 50 bytes more than are sent.
    // The close thus falls inside a chunk, which the HTTP layer can notice by itself, unlike the
    // cut in a body without a length.
    chunk << std::hex << events.size() + 50 << "\r\n" << events;
    ScriptedServer server{{{head + chunk.str()}}, ScriptedServer::AtEnd::Close};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end.how, How::Broken);
    // Only the start of the message is fixed here; the wording after it is left open.
    EXPECT_TRUE(r.end.error.starts_with("Request failed: ")) << r.end.error;
    EXPECT_EQ(r.text(), "Dear Sam,\nHi");
}

TEST(Streaming, ErrorEventBeforeTextEndsTheRunWithItsMessage) {
    ScriptedServer server{{{STREAM_HEAD + opening() + error_event("api_error", "Internal server error")}},
                          ScriptedServer::AtEnd::Close};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end, GenerationEnd::broken("Claude API error: Internal server error"));
    EXPECT_TRUE(r.pieces.empty());
}

TEST(Streaming, ErrorEventAfterTextBreaksTheStreamAndIsNeverRetried) {
    // The same error is retried when it comes before any text, as
    // OverloadedEventBeforeAnyTextIsRetried shows. Here a piece is already out, so the run must
    // end as broken after a single request. The message gets the hint to try again, which the
    // api_error in the test above does not.
    ScriptedServer server{{{STREAM_HEAD + opening() + delta("Dear Sam,\nThe cake"), 100ms},
                           {error_event("overloaded_error", "Overloaded")}},
                          ScriptedServer::AtEnd::Close};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end, GenerationEnd::broken("Claude API error: Overloaded. Try again in a moment."));
    EXPECT_EQ(r.text(), "Dear Sam,\nThe cake");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Streaming, StopEndsAStreamAtOnce) {
    ScriptedServer server{{{STREAM_HEAD + opening() + delta("Dear Sam,\n"), 0ms}}, ScriptedServer::AtEnd::HoldOpen};
    const Seen r = ask_stopped_after(config_for(server.base_url()), 300ms);
    EXPECT_EQ(r.end.how, How::Stopped);
    // The line break that was sent is missing: it is held back until more text follows, and none
    // does.
    EXPECT_EQ(r.text(), "Dear Sam,");
    // Stop comes at 300 ms on a silent connection, so the check must be made even while nothing
    // arrives, not just when data comes in.
    EXPECT_LT(r.took(), 1s);
}

// The service's errors as a real client meets them: words, a hint, and retries
// where the service asks for them.
struct ErrorCase {
    const char* name;
    int status;
    const char* type;
    const char* message;
    std::string expected;
    std::size_t requests;  // 3 where the status is retried twice
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class ServiceError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ServiceError, ReachesTheUserInWords) {
    const ErrorCase& c = GetParam();
    const std::string response = error_response(c.status, c.type, c.message);
    // Four answers are ready although three requests are the most expected. A client that retried
    // once too often would be served and counted, and the request count would show it.
    ScriptedServer server{ScriptedServer::AtEnd::Close, {{{response}}, {{response}}, {{response}}, {{response}}}};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end, GenerationEnd::broken(c.expected));
    EXPECT_EQ(server.requests().size(), c.requests);
}

// Only 429, 500 and 529 are retried, each with the first request and one more per entry in
// retry_waits, so 3. The hint depends on the error: 401 points to the key, 404 to the model name,
// 429 and 529 say to try again, and the others carry the service's words alone.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ServiceError,
    ::testing::Values(
        ErrorCase{"KeyRefused", 401, "authentication_error", "invalid x-api-key",
                  "Claude API error: invalid x-api-key. Check the key in ANTHROPIC_API_KEY.", 1},
        ErrorCase{"Forbidden", 403, "permission_error", "Your API key does not have permission",
                  "Claude API error: Your API key does not have permission", 1},
        ErrorCase{"ModelUnknown", 404, "not_found_error", "model: claude-nothing",
                  "Claude API error: model: claude-nothing. Check the model name in PENWRIGHT_MODEL.", 1},
        ErrorCase{"TooLarge", 413, "request_too_large", "Request exceeds the maximum allowed number of bytes.",
                  "Claude API error: Request exceeds the maximum allowed number of bytes.", 1},
        ErrorCase{"RateLimit", 429, "rate_limit_error", "Number of request tokens has exceeded your rate limit",
                  "Claude API error: Number of request tokens has exceeded your rate limit. Try again in a moment.", 3},
        ErrorCase{"InternalError", 500, "api_error", "Internal server error", "Claude API error: Internal server error", 3},
        ErrorCase{"Overloaded", 529, "overloaded_error", "Overloaded", "Claude API error: Overloaded. Try again in a moment.",
                  3}));

TEST(Retry, WaitsAsRetryAfterSaysThenTakesTheAnswer) {
    // The header asks for 1 s, ten times the first configured wait. A gap of at least 1 s
    // therefore shows that the header was followed in place of the 100 ms.
    ScriptedServer server{ScriptedServer::AtEnd::Close,
                          {{{error_response(529, "overloaded_error", "Overloaded", "retry-after: 1\r\n")}},
                           complete_stream("Dear Sam,\nHi.")}};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end, (GenerationEnd{How::Complete, ""}));
    EXPECT_EQ(r.text(), "Dear Sam,\nHi.");
    const auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(arrivals[1] - arrivals[0], 1s);
    EXPECT_LT(arrivals[1] - arrivals[0], 2s);
}

TEST(Retry, WithoutRetryAfterWaitsTheFirstThenTheSecondWait) {
    // Two different statuses draw on the same list of waits: the 500 is the second failure of the
    // run, so it gets 300 ms although it is the first 500.
    ScriptedServer server{ScriptedServer::AtEnd::Close,
                          {{{error_response(429, "rate_limit_error", "Slow down")}},
                           {{error_response(500, "api_error", "Oops")}},
                           complete_stream("Dear Sam,\nHi.")}};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end.how, How::Complete);
    const auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_GE(arrivals[1] - arrivals[0], 100ms);
    EXPECT_GE(arrivals[2] - arrivals[1], 300ms);
}

TEST(Retry, OverloadedEventBeforeAnyTextIsRetried) {
    // The HTTP status is 200 here, so the retry has to be decided from the error event in the
    // stream. It is allowed because opening() gave the caller no text.
    ScriptedServer server{ScriptedServer::AtEnd::Close,
                          {{{STREAM_HEAD + opening() + error_event("overloaded_error", "Overloaded")}},
                           complete_stream("Dear Sam,\nHi.")}};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end.how, How::Complete);
    EXPECT_EQ(r.text(), "Dear Sam,\nHi.");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(Retry, StopEndsTheWaitAtOnce) {
    // The stop at 300 ms falls into a wait of 30 s. The second script must stay unused, which the
    // count of one request confirms.
    ScriptedServer server{ScriptedServer::AtEnd::Close,
                          {{{error_response(429, "rate_limit_error", "Slow down", "retry-after: 30\r\n")}},
                           complete_stream("never asked for")}};
    const Seen r = ask_stopped_after(config_for(server.base_url()), 300ms);
    EXPECT_EQ(r.end.how, How::Stopped);
    EXPECT_LT(r.took(), 1s);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Retry, AWaitLongerThanAMinuteIsNotWaitedFor) {
    // An hour is too long to hold the user up, so the run ends at once with the service's error.
    // The header name is capitalised here and in lower case in the other tests, as HTTP header
    // names ignore case.
    ScriptedServer server{ScriptedServer::AtEnd::Close,
                          {{{error_response(429, "rate_limit_error", "Slow down", "Retry-After: 3600\r\n")}}}};
    const Seen r = ask(config_for(server.base_url()));
    EXPECT_EQ(r.end, GenerationEnd::broken("Claude API error: Slow down. Try again in a moment."));
    EXPECT_LT(r.took(), 1s);
}

// libcurl's proxy variables keep working: the request goes to the proxy, which
// answers in the service's place.
TEST(Proxy, HttpProxyVariableIsUsed) {
    ScriptedServer proxy{complete_stream("Dear Sam,\nvia the proxy."), ScriptedServer::AtEnd::Close};
    // The service's address has a port of its own, apart from the proxy's, so the scripted answer
    // can only be had by way of the proxy.
    const int service_port = testing::unused_port();
    ::setenv("http_proxy", proxy.base_url().c_str(), 1);
    ::setenv("NO_PROXY", "", 1);
    const Seen r = ask(config_for("http://127.0.0.1:" + std::to_string(service_port)));
    ::unsetenv("http_proxy");
    ::unsetenv("NO_PROXY");
    EXPECT_EQ(r.end.how, How::Complete) << r.end.error;
    EXPECT_EQ(r.text(), "Dear Sam,\nvia the proxy.");
    // A request sent through an HTTP proxy names the full URL in its first line, where a direct
    // one would carry only the path.
    EXPECT_TRUE(proxy.received().starts_with("POST http://127.0.0.1:" + std::to_string(service_port) + "/v1/messages "))
        << proxy.received();
}

}  // namespace
}  // namespace penwright
