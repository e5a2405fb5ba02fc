// generate_text over WinHTTP against real servers on 127.0.0.1: a scripted
// Winsock server in this process, and, when the runner provides them, the
// stand-in Messages API server and a TLS server with a self-signed certificate.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "generation/generate_text.hpp"
#include "loopback_server.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using Clock = std::chrono::steady_clock;

const std::string ANSWER_TEXT = "Dear Sam,\nthank you \xe2\x80\x94 Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80";

const std::string STREAM_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
// Event data are written by hand: `text` goes into JSON as it is.
std::string event(const std::string& type, const std::string& data) { return "event: " + type + "\ndata: " + data + "\n\n"; }
std::string opening() {
    return event("message_start", R"({"type":"message_start","message":{"content":[]}})") +
           event("content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
}
std::string delta(const std::string& text) {
    return event("content_block_delta",
                 R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + text + R"("}})");
}
std::string closing() {
    return event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})") +
           event("message_stop", R"({"type":"message_stop"})");
}
const std::string PING = event("ping", R"({"type":"ping"})");

std::string answer_body(const std::string& text) {
    // Built by hand so the bytes on the wire are exactly these.
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string{"\\n"} : std::string{c};
    return R"({"content":[{"type":"text","text":")" + escaped + R"("}],"stop_reason":"end_turn"})";
}

ApiConfig config_for(const std::string& base_url, std::chrono::milliseconds response_timeout = 10s,
                     std::chrono::milliseconds silence_timeout = 10s) {
    ApiConfig config;
    config.base_url = base_url;
    config.response_timeout = response_timeout;
    config.silence_timeout = silence_timeout;
    return config;
}

GenerationOutcome ask(const ApiConfig& config, const std::string& instructions = "Write to Sam.") {
    return generate_text("sk-test-key", instructions, "Be brief.", UserProfile{}, config);
}

struct ExchangeCase {
    const char* name;
    std::vector<LoopbackServer::Step> script;
    std::chrono::milliseconds response_timeout;
    std::chrono::milliseconds silence_timeout;
    GenerationOutcome::Kind kind;
    std::string expected;  // the whole text, or the start of the error message
    std::chrono::milliseconds at_least{0};
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

std::vector<ExchangeCase> exchange_cases() {
    const std::string ok_head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(answer_body(ANSWER_TEXT).size()) + "\r\nConnection: close\r\n\r\n";
    const std::string body = answer_body(ANSWER_TEXT);
    const std::string third = body.substr(0, body.size() / 3);
    const std::string rest = body.substr(body.size() / 3);
    using K = GenerationOutcome::Kind;
    return {
        {"answer_is_taken_with_its_non_ascii_text",
         {{LoopbackServer::response(200, "application/json", body)}}, 10s, 10s, K::Text, ANSWER_TEXT},
        {"status_500_with_content_is_used",
         {{LoopbackServer::response(500, "application/json", body)}}, 10s, 10s, K::Text, ANSWER_TEXT},
        {"html_error_page",
         {{LoopbackServer::response(502, "text/html", "<html><body>Bad gateway</body></html>")}}, 10s, 10s,
         K::Error, "Bad JSON from Claude: "},
        {"error_string", {{LoopbackServer::response(400, "application/json", R"({"error":"bad request"})")}},
         10s, 10s, K::Error, "Claude API error: bad request"},
        {"error_object_in_words",
         {{LoopbackServer::response(401, "application/json",
                                    R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})")}},
         10s, 10s, K::Error, "Claude API error: invalid x-api-key. Check the key in ANTHROPIC_API_KEY."},
        {"body_arriving_in_pieces_within_its_time",
         {{ok_head + third, 300ms}, {rest.substr(0, 5), 300ms}, {rest.substr(5)}}, 10s, 3s, K::Text, ANSWER_TEXT},
        {"no_response_head_within_the_time",
         {{"", 1h}}, 1500ms, 10s, K::Error, "Request failed: ", 1500ms},
        {"body_stalls_after_the_head",
         {{ok_head + third, 1h}}, 10s, 1500ms, K::Error, "Bad JSON from Claude: ", 1500ms},
        // Only silence is limited: a body that keeps coming may take longer as a whole.
        {"body_trickling_longer_than_the_silence_limit",
         {{ok_head + third, 600ms}, {rest.substr(0, 1), 600ms}, {rest.substr(1, 1), 600ms}, {rest.substr(2)}},
         10s, 1500ms, K::Text, ANSWER_TEXT, 1800ms},
        {"stream_in_pieces", {{STREAM_HEAD + opening() + delta("Here is it:\\n"), 200ms},
                              {delta("Dear Sam,\\n"), 600ms}, {PING, 600ms}, {delta("bye \u00e9") + closing()}},
         10s, 1000ms, K::Text, "Dear Sam,\nbye \xc3\xa9", 1400ms},
        {"stream_falls_silent", {{STREAM_HEAD + opening() + delta("Dear Sam,\\n"), 1h}}, 10s, 1500ms, K::Error,
         "Request failed: nothing arrived for 1500 ms", 1500ms},
        {"stream_cut_off", {{STREAM_HEAD + opening() + delta("Dear Sam,\\n")}}, 10s, 10s, K::Error,
         "Request failed: the connection closed before the answer was complete"},
    };
}

class WinHttpExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(WinHttpExchange, GivesTheOutcomeOfTheServersAnswer) {
    const ExchangeCase& c = GetParam();
    LoopbackServer server{c.script};
    const auto started = Clock::now();
    const GenerationOutcome outcome = ask(config_for(server.base_url(), c.response_timeout, c.silence_timeout));
    const auto took = Clock::now() - started;

    EXPECT_EQ(outcome.kind, c.kind) << outcome.value;
    if (c.kind == GenerationOutcome::Kind::Text) {
        EXPECT_EQ(outcome.value, c.expected);
    } else {
        EXPECT_TRUE(outcome.value.starts_with(c.expected)) << outcome.value;
        if (c.expected.ends_with(": ")) {
            EXPECT_GT(outcome.value.size(), c.expected.size()) << "no cause given";
        }
    }
    EXPECT_GE(took, c.at_least);
    // A time-out ends the exchange close to its time, not after the server gives up.
    EXPECT_LT(took, c.at_least + 5s);
}

INSTANTIATE_TEST_SUITE_P(Cases, WinHttpExchange, ::testing::ValuesIn(exchange_cases()),
                         [](const auto& info) { return std::string{info.param.name}; });

TEST(WinHttpRequest, CarriesTheHeadersAndTheBodyUnchanged) {
    LoopbackServer server{{{LoopbackServer::response(200, "application/json", answer_body("ok"))}}};
    const std::string instructions = "  Schreib \xc3\xbc" "ber \"\xc3\x96l\" \\ \xf0\x9f\x98\x80\n\tEnde  ";
    ApiConfig config = config_for(server.base_url());
    const GenerationOutcome outcome = ask(config, instructions);
    ASSERT_TRUE(outcome.is_text()) << outcome.value;

    const std::string wire = server.request();
    const auto head_end = wire.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << wire;
    const std::string head = wire.substr(0, head_end + 2);
    const std::string body = wire.substr(head_end + 4);
    EXPECT_TRUE(head.starts_with("POST /v1/messages HTTP/1.1\r\n")) << head;
    for (const char* line : {"x-api-key: sk-test-key\r\n", "anthropic-version: 2023-06-01\r\n",
                             "content-type: application/json\r\n"}) {
        EXPECT_NE(head.find(line), std::string::npos) << line << "missing in\n" << head;
    }
    // UTF-8 goes out as it is; only JSON's own escapes change the text.
    const std::string escaped = "  Schreib \xc3\xbc" "ber \\\"\xc3\x96l\\\" \\\\ \xf0\x9f\x98\x80\\n\\tEnde  ";
    const std::string expected_start = R"({"max_tokens":4096,"messages":[{"content":")" + escaped +
                                       R"(","role":"user"}],"model":")" + config.model + R"(","stream":true,"system":")";
    EXPECT_TRUE(body.starts_with(expected_start)) << body;
    EXPECT_TRUE(body.ends_with("\"}")) << body;
}

TEST(WinHttpStream, StopEndsAWaitingStreamAtOnce) {
    LoopbackServer server{{{STREAM_HEAD + opening() + delta("Dear Sam,\\n"), 1h}}};
    std::atomic<bool> stop{false};
    std::string text;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(500ms);
        stop = true;
    });
    const auto started = Clock::now();
    const GenerationEnd end = stream_text({"sk-test-key", "Write to Sam.", "Be brief.", UserProfile{}},
                                          config_for(server.base_url()),
                                          [&text](std::string_view piece) { text += piece; },
                                          [&stop] { return stop.load(); });
    const auto took = Clock::now() - started;
    stopper.join();
    EXPECT_EQ(end.how, GenerationEnd::How::Stopped) << end.error;
    EXPECT_EQ(text, "Dear Sam,");
    EXPECT_LT(took, 2s);
}

TEST(WinHttpRequest, RefusedConnectionIsARequestFailure) {
    const GenerationOutcome outcome = ask(config_for("http://127.0.0.1:" + std::to_string(testing::unused_port())));
    ASSERT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.value.starts_with("Request failed: ")) << outcome.value;
}

// The runner (with-servers) starts these Linux programs beside the Wine session.
std::string from_runner(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

TEST(WinHttpWithRunnerServers, StandInServerAnswersWithItsText) {
    const std::string url = from_runner("PENWRIGHT_STANDIN_URL");
    if (url.empty()) GTEST_SKIP() << "no stand-in server (run through tests/windows/with-servers)";
    // Streamed at its own pace, a few characters per event.
    const GenerationOutcome outcome = ask(config_for(url));
    ASSERT_TRUE(outcome.is_text()) << outcome.value;
    EXPECT_EQ(outcome.value, from_runner("PENWRIGHT_STANDIN_TEXT"));
}

TEST(WinHttpWithRunnerServers, UntrustedCertificateIsRefused) {
    const std::string url = from_runner("PENWRIGHT_UNTRUSTED_TLS_URL");
    if (url.empty()) GTEST_SKIP() << "no TLS server (run through tests/windows/with-servers)";
    const GenerationOutcome outcome = ask(config_for(url));
    ASSERT_TRUE(outcome.is_error()) << outcome.value;
    EXPECT_TRUE(outcome.value.starts_with("Request failed: ")) << outcome.value;
}

}  // namespace
}  // namespace penwright
