// generate_text over WinHTTP against real servers on 127.0.0.1: a scripted
// Winsock server in this process, and, when the runner provides them, the
// stand-in Messages API server and a TLS server with a self-signed certificate.

#include <chrono>
#include <cstdlib>
#include <string>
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

std::string answer_body(const std::string& text) {
    // Built by hand so the bytes on the wire are exactly these.
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string{"\\n"} : std::string{c};
    return R"({"content":[{"type":"text","text":")" + escaped + R"("}],"stop_reason":"end_turn"})";
}

ApiConfig config_for(const std::string& base_url, std::chrono::milliseconds response_timeout = 10s,
                     std::chrono::milliseconds body_timeout = 10s) {
    ApiConfig config;
    config.base_url = base_url;
    config.response_timeout = response_timeout;
    config.body_timeout = body_timeout;
    return config;
}

GenerationOutcome ask(const ApiConfig& config, const std::string& instructions = "Write to Sam.") {
    return generate_text("sk-test-key", instructions, "Be brief.", UserProfile{}, config);
}

struct ExchangeCase {
    const char* name;
    std::vector<LoopbackServer::Step> script;
    std::chrono::milliseconds response_timeout;
    std::chrono::milliseconds body_timeout;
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
        {"error_string", {{LoopbackServer::response(529, "application/json", R"({"error":"overloaded"})")}},
         10s, 10s, K::Error, "Claude API error: overloaded"},
        {"body_arriving_in_pieces_within_its_time",
         {{ok_head + third, 300ms}, {rest.substr(0, 5), 300ms}, {rest.substr(5)}}, 10s, 3s, K::Text, ANSWER_TEXT},
        {"no_response_head_within_the_time",
         {{"", 1h}}, 1500ms, 10s, K::Error, "Request failed: ", 1500ms},
        {"body_stalls_after_the_head",
         {{ok_head + third, 1h}}, 10s, 1500ms, K::Error, "Bad JSON from Claude: ", 1500ms},
        // Every piece comes well within the time, but the whole body does not: the
        // body's time counts from the head, not from the last piece.
        {"body_trickling_past_its_time",
         {{ok_head + third, 600ms}, {rest.substr(0, 1), 600ms}, {rest.substr(1, 1), 600ms}, {rest.substr(2)}},
         10s, 1500ms, K::Error, "Bad JSON from Claude: ", 1500ms},
    };
}

class WinHttpExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(WinHttpExchange, GivesTheOutcomeOfTheServersAnswer) {
    const ExchangeCase& c = GetParam();
    LoopbackServer server{c.script};
    const auto started = Clock::now();
    const GenerationOutcome outcome = ask(config_for(server.base_url(), c.response_timeout, c.body_timeout));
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
                                       R"(","role":"user"}],"model":")" + config.model + R"(","system":")";
    EXPECT_TRUE(body.starts_with(expected_start)) << body;
    EXPECT_TRUE(body.ends_with("\"}")) << body;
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
