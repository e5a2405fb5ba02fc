// stream_text over WinHTTP against real servers on 127.0.0.1: the loopback server
// of the Linux tests (tools/standin_api_server) in this process, and, when the
// runner provides them, the stand-in Messages API server and a TLS server with a
// self-signed certificate.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "generation/generate_text.hpp"
#include "standin_api_server/loopback_server.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using namespace penwright::testing;
using Clock = std::chrono::steady_clock;
using How = GenerationEnd::How;

// Holds UTF-8 characters of two, three and four bytes. The literal is split before "e", which
// would otherwise count as a hex digit of \x9f.
const std::string ANSWER_TEXT =
    "Dear Sam,\nthank you \xe2\x80\x94 Gr\xc3\xbc\xc3\x9f"
    "e \xf0\x9f\x98\x80";
const std::string JSON = "application/json";
const std::string STREAM = std::string{EVENT_STREAM_HEAD} + message_opening();

// The 10 s defaults lie well above what the tests without a time-out of their own need, so a limit
// does not decide their outcome.
ApiConfig config_for(const std::string& base_url, std::chrono::milliseconds response_timeout = 10s,
                     std::chrono::milliseconds silence_timeout = 10s) {
    ApiConfig config;
    config.base_url = base_url;
    config.response_timeout = response_timeout;
    config.silence_timeout = silence_timeout;
    return config;
}

// The end of the exchange and its pieces joined, as the clipboard gets them.
struct Seen {
    GenerationEnd end;
    std::string text;
};

// Runs one exchange to its end on the calling thread. Pieces are appended as they come, so text
// that arrived before a failure or a stop stays in seen.text beside the end that explains it.
Seen ask(const ApiConfig& config, const std::string& instructions = "Write to Sam.", const StopCheck& stop = {}) {
    Seen seen;
    seen.end = stream_text(
        {"sk-test-key", instructions, "Be brief.", UserProfile{}}, config,
        [&seen](std::string_view piece) { seen.text += piece; }, stop);
    return seen;
}

// One server script with the limits the client gets and the outcome it must reach. A script step
// is bytes followed by a pause, and at_least is the time the pauses or the time-out must take.
struct ExchangeCase {
    const char* name;
    Reply script;
    std::chrono::milliseconds response_timeout;
    std::chrono::milliseconds silence_timeout;
    How how;
    std::string expected;  // the whole text, or the start of the error message
    std::chrono::milliseconds at_least{0};
};

// GoogleTest finds this by the argument's type and prints the case name in place of the struct's
// raw bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

// The limits and pauses belong together. In stream_in_pieces the two 600 ms pauses around PING
// make 1200 ms without text under a 1000 ms limit, so the case passes only if the ping counts as
// an arrival. Its pauses add up to 200 + 600 + 600 = 1400 ms, the at_least value. Its expected
// text also lacks the introductory "Here is it:" line.
std::vector<ExchangeCase> exchange_cases() {
    const std::string body = answer_body(ANSWER_TEXT);
    // The length announces the whole body even where a script sends a part of it, so the client
    // can tell that more is due and has to wait for it.
    const std::string ok_head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    // The two parts join to exactly the announced length. Scripts that cut rest further must still
    // send all of it to end in How::Complete.
    const std::string third = body.substr(0, body.size() / 3);
    const std::string rest = body.substr(body.size() / 3);
    return {
        {"answer_is_taken_with_its_non_ascii_text",
         {{http_response(200, JSON, body)}},
         10s,
         10s,
         How::Complete,
         ANSWER_TEXT},
        {"status_500_with_content_is_used", {{http_response(500, JSON, body)}}, 10s, 10s, How::Complete, ANSWER_TEXT},
        {"html_error_page",
         {{http_response(502, "text/html", "<html><body>Bad gateway</body></html>")}},
         10s,
         10s,
         How::Broken,
         "Bad JSON from Claude: "},
        {"error_string",
         {{http_response(400, JSON, R"({"error":"bad request"})")}},
         10s,
         10s,
         How::Broken,
         "Claude API error: bad request"},
        {"error_object_in_words",
         {{error_response(401, "authentication_error", "invalid x-api-key")}},
         10s,
         10s,
         How::Broken,
         "Claude API error: invalid x-api-key"},
        {"body_arriving_in_pieces_within_its_time",
         {{ok_head + third, 300ms}, {rest.substr(0, 5), 300ms}, {rest.substr(5)}},
         10s,
         3s,
         How::Complete,
         ANSWER_TEXT},
        {"no_response_head_within_the_time", {{"", HOLD_OPEN}}, 1500ms, 10s, How::Broken, "Request failed: ", 1500ms},
        {"body_stalls_after_the_head",
         {{ok_head + third, HOLD_OPEN}},
         10s,
         1500ms,
         How::Broken,
         "Bad JSON from Claude: ",
         1500ms},
        // Only silence is limited: a body that keeps coming may take longer as a whole.
        {"body_trickling_longer_than_the_silence_limit",
         {{ok_head + third, 600ms}, {rest.substr(0, 1), 600ms}, {rest.substr(1, 1), 600ms}, {rest.substr(2)}},
         10s,
         1500ms,
         How::Complete,
         ANSWER_TEXT,
         1800ms},
        {"stream_in_pieces",
         {{STREAM + text_delta("Here is it:\n"), 200ms},
          {text_delta("Dear Sam,\n"), 600ms},
          {PING, 600ms},
          {text_delta("bye \u00e9") + message_closing()}},
         10s,
         1000ms,
         How::Complete,
         "Dear Sam,\nbye \xc3\xa9",
         1400ms},
        {"stream_falls_silent",
         {{STREAM + text_delta("Dear Sam,\n"), HOLD_OPEN}},
         10s,
         1500ms,
         How::Broken,
         "Request failed: nothing arrived for 1500 ms",
         1500ms},
        {"stream_cut_off",
         {{STREAM + text_delta("Dear Sam,\n")}},
         10s,
         10s,
         How::Broken,
         "Request failed: the connection closed before the answer was complete"},
    };
}

class WinHttpExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(WinHttpExchange, GivesTheOutcomeOfTheServersAnswer) {
    const ExchangeCase& c = GetParam();
    LoopbackServer server{{c.script}};
    const auto started = Clock::now();
    // The clock runs around the whole exchange, connecting included, and is compared with at_least
    // below.
    const Seen seen = ask(config_for(server.base_url(), c.response_timeout, c.silence_timeout));
    const auto took = Clock::now() - started;

    EXPECT_EQ(seen.end.how, c.how) << seen.end.error;
    if (c.how == How::Complete) {
        EXPECT_EQ(seen.text, c.expected);
    } else {
        // The start alone is compared, because the cause that follows may be worded by the system
        // or the JSON parser.
        EXPECT_TRUE(seen.end.error.starts_with(c.expected)) << seen.end.error;
        // An expected text ending in ": " is a bare prefix, so something must follow it. "Claude
        // API error: bad request" already names its cause and skips this check.
        if (c.expected.ends_with(": ")) {
            EXPECT_GT(seen.end.error.size(), c.expected.size()) << "no cause given";
        }
    }
    // Catches a client that gives up too early: with a 1500 ms limit, an end after 200 ms fails.
    // Where at_least is zero this holds trivially.
    EXPECT_GE(took, c.at_least);
    // A time-out ends the exchange close to its time, not after the server gives up.
    EXPECT_LT(took, c.at_least + 5s);
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WinHttpExchange, ::testing::ValuesIn(exchange_cases()),
                         [](const auto& row) { return std::string{row.param.name}; });

TEST(WinHttpRequest, CarriesTheHeadersAndTheBodyUnchanged) {
    LoopbackServer server{{{{http_response(200, JSON, answer_body("ok"))}}}};
    // Outer spaces, a quote, a backslash, a line feed, a tab and an emoji are what trimming,
    // escaping or re-encoding would alter.
    const std::string instructions =
        "  Schreib \xc3\xbc"
        "ber \"\xc3\x96l\" \\ \xf0\x9f\x98\x80\n\tEnde  ";
    const Seen seen = ask(config_for(server.base_url()), instructions);
    ASSERT_EQ(seen.end.how, How::Complete) << seen.end.error;

    const auto requests = server.requests();
    // Stops the test here if nothing arrived, since front() needs an element; it also shows that
    // the request was sent once.
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/messages");
    // Names as given, values byte for byte.
    for (const char* line :
         {"x-api-key: sk-test-key\r\n", "anthropic-version: 2023-06-01\r\n", "content-type: application/json\r\n"}) {
        // Searched in the raw bytes, so the case of the names counts, and the closing CR LF pins
        // the end of the value.
        EXPECT_NE(request.wire.find(line), std::string::npos) << line << "missing in\n" << request.wire;
    }
    // UTF-8 goes out as it is; only JSON's own escapes change the text.
    const std::string escaped =
        "  Schreib \xc3\xbc"
        "ber \\\"\xc3\x96l\\\" \\\\ \xf0\x9f\x98\x80\\n\\tEnde  ";
    // The fields stand in alphabetical order, so the text breaks off inside the last one,
    // "system". Its wording stays open, and the check of the final quote and brace covers its end.
    // A changed model or token limit has to be changed here too.
    const std::string expected_start = R"({"max_tokens":4096,"messages":[{"content":")" + escaped +
                                       R"(","role":"user"}],"model":"claude-haiku-4-5","stream":true,"system":")";
    EXPECT_TRUE(request.body.starts_with(expected_start)) << request.body;
    EXPECT_TRUE(request.body.ends_with("\"}")) << request.body;
}

TEST(WinHttpStream, StopEndsAWaitingStreamAtOnce) {
    // After one piece the server keeps the connection open and silent, so for the next 10 s
    // nothing but the stop check can end the exchange.
    LoopbackServer server{{{{STREAM + text_delta("Dear Sam,\n"), HOLD_OPEN}}}};
    // Atomic because the stopper thread writes it while the exchange reads it through the stop
    // check.
    std::atomic<bool> stop{false};
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(500ms);
        stop = true;
    });
    const auto started = Clock::now();
    const Seen seen = ask(config_for(server.base_url()), "Write to Sam.", [&stop] { return stop.load(); });
    const auto took = Clock::now() - started;
    // The thread refers to the local stop flag, so it is joined before the test can leave.
    stopper.join();
    EXPECT_EQ(seen.end.how, How::Stopped) << seen.end.error;
    // The line feed that ended the piece is missing here, while stream_in_pieces expects it once
    // more text has followed.
    EXPECT_EQ(seen.text, "Dear Sam,");
    // The stop comes after 500 ms; the bound leaves 1.5 s to notice it, far below the 10 s silence
    // limit.
    EXPECT_LT(took, 2s);
}

TEST(WinHttpRequest, RefusedConnectionIsARequestFailure) {
    const Seen seen = ask(config_for("http://127.0.0.1:" + std::to_string(unused_port())));
    ASSERT_EQ(seen.end.how, How::Broken);
    EXPECT_TRUE(seen.end.error.starts_with("Request failed: ")) << seen.end.error;
}

// The runner (with-servers) starts these Linux programs beside the Wine session.
std::string from_runner(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable becomes an empty string, since a std::string must not be built from a null
    // pointer. Callers treat unset and empty alike.
    return value != nullptr ? value : "";
}

TEST(WinHttpWithRunnerServers, StandInServerAnswersWithItsText) {
    const std::string url = from_runner("PENWRIGHT_STANDIN_URL");
    if (url.empty()) GTEST_SKIP() << "no stand-in server (run through tests/windows/with-servers)";
    // Streamed at its own pace, a few characters per event.
    const Seen seen = ask(config_for(url));
    ASSERT_EQ(seen.end.how, How::Complete) << seen.end.error;
    // The URL alone decides whether the test is skipped, so a runner that sets it must set the
    // text as well.
    EXPECT_EQ(seen.text, from_runner("PENWRIGHT_STANDIN_TEXT"));
}

TEST(WinHttpWithRunnerServers, UntrustedCertificateIsRefused) {
    const std::string url = from_runner("PENWRIGHT_UNTRUSTED_TLS_URL");
    if (url.empty()) GTEST_SKIP() << "no TLS server (run through tests/windows/with-servers)";
    const Seen seen = ask(config_for(url));
    // On failure this shows whatever text was accepted over the connection that should have been
    // refused.
    ASSERT_EQ(seen.end.how, How::Broken) << seen.text;
    EXPECT_TRUE(seen.end.error.starts_with("Request failed: ")) << seen.end.error;
}

}  // namespace
}  // namespace penwright
