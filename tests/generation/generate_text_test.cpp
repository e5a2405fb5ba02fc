/*
 * Runs generate_text end to end and compares the request it sends and the outcome it returns,
 * mostly against a local server that the test starts for itself. ask() supplies a fixed profile
 * and system text, so a test varies only the configuration, the instructions and the key.
 * ApiServer gives a ready answer and records parsed requests, while ScriptedServer plays raw bytes
 * with pauses and then closes or holds the connection. Failures are told apart by how their text
 * begins: "Request failed: " when no response began, "Bad JSON from Claude: " when one began but
 * its body does not parse.
 */
#include "generation/generate_text.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "api_server.hpp"
#include "scripted_server.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;
using testing::ApiServer;
using testing::ScriptedServer;

constexpr const char* KEY = "sk-test-key";
// In a raw string the \n stays a JSON escape, which the parser turns into a line end. "Here is "
// is a lead-in that the clean-up must remove, so a test that gets "Dear Sam,\nSee you soon." has
// seen both steps work.
constexpr const char* ANSWER_BODY = R"({"id":"msg_1","type":"message","role":"assistant",
    "content":[{"type":"text","text":"Here is Dear Sam,\nSee you soon."}],"stop_reason":"end_turn"})";

// Sets no extra info, which is why the expected request ends with an "Extra Info: " line that has
// nothing after it.
UserProfile ada() {
    UserProfile p;
    p.first_name = "Ada";
    p.last_name = "Lovelace";
    p.gender = Gender::Female;
    p.writing_style = "Plain.";
    return p;
}

// The limits of 10 s are far above what a local answer takes, so only tests that pass shorter ones
// are meant to run into them.
ApiConfig config_for(const std::string& base_url, std::chrono::milliseconds response_timeout = 10s,
                     std::chrono::milliseconds silence_timeout = 10s) {
    ApiConfig config;
    config.base_url = base_url;
    config.model = "test-model";
    config.response_timeout = response_timeout;
    config.silence_timeout = silence_timeout;
    // Kept tiny so that a run that tries again does not slow the tests down.
    config.retry_waits = {10ms, 10ms};
    return config;
}

// The system text is padded on purpose: the request must carry "Be brief." without the spaces and
// the line end, whereas the instructions travel untouched.
GenerationOutcome ask(const ApiConfig& config, const std::string& instructions = "Write a note",
                      const std::string& key = KEY) {
    return generate_text(key, instructions, "  Be brief.\n", ada(), config);
}

TEST(Exchange, SendsOnePostWithTheHeadersAndTheBodyByteForByte) {
    ApiServer server{{200, "application/json", ANSWER_BODY}};
    // One sample of each kind that JSON treats differently: quote, backslash, tab, line ends, a
    // control character, and UTF-8 of two and four bytes. The space after \x01 also ends the
    // escape, which would otherwise swallow the "ca" of the next word.
    const std::string instructions = "  \"Quote\" \\ back\ttab\nnew line\x01 caf\u00E9 \U0001F600  \r\n";
    const GenerationOutcome outcome = ask(config_for(server.base_url()), instructions);

    EXPECT_EQ(outcome, GenerationOutcome::text("Dear Sam,\nSee you soon."));
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    const auto& request = received.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    // The count catches a header sent twice. A missing one yields "<missing>", so the comparison
    // fails with a readable value and end() is never dereferenced.
    const auto header = [&](const char* name) {
        EXPECT_EQ(request.headers.count(name), 1u) << name;
        const auto it = request.headers.find(name);
        return it == request.headers.end() ? std::string{"<missing>"} : it->second;
    };
    EXPECT_EQ(header("x-api-key"), KEY);
    EXPECT_EQ(header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(header("content-type"), "application/json");
    EXPECT_EQ(request.body,
              "{\"max_tokens\":4096,"
              "\"messages\":[{\"content\":\"  \\\"Quote\\\" \\\\ back\\ttab\\nnew line\\u0001 caf\u00E9 \U0001F600  \\r\\n\","
              "\"role\":\"user\"}],"
              "\"model\":\"test-model\","
              "\"stream\":true,"
              "\"system\":\"Be brief.\\n\\n[User Profile]\\nName: Ada Lovelace\\nGender: female\\n"
              "Writing Style: Plain.\\nExtra Info: \\n\"}");
}

TEST(Exchange, AnEmptyKeyStillTravelsAsAnEmptyHeader) {
    // Read raw: the HTTP library of the other tests drops empty header lines.
    ScriptedServer server{{{std::string{"HTTP/1.1 200 OK\r\nContent-Length: "} +
                                std::to_string(std::string_view{ANSWER_BODY}.size()) + "\r\n\r\n" + ANSWER_BODY,
                            0ms}},
                          ScriptedServer::AtEnd::Close};
    EXPECT_TRUE(ask(config_for(server.base_url()), "Write a note", "").is_text());
    const std::string request = server.received();
    // The name must be followed directly by the line end: the header is there, with no value.
    // libcurl drops a header given as "Name:" with nothing behind it, so an empty one needs a form
    // of its own.
    EXPECT_NE(request.find("\r\nx-api-key:\r\n"), std::string::npos) << request;
}

TEST(Exchange, ABodyOfManyKilobytesIsNotHeldBack) {
    // Large bodies must not wait for an interim "100 Continue" the server never sends.
    ApiServer server{{200, "application/json", ANSWER_BODY}};
    // 64 * 1024 = 65536 characters, found again below in one piece, so nothing was cut off or sent
    // twice.
    const std::string instructions(64 * 1024, 'x');
    EXPECT_TRUE(ask(config_for(server.base_url()), instructions).is_text());
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_NE(server.received().front().body.find(instructions), std::string::npos);
}

// An answer of the server and the exact outcome it must turn into, text or error.
struct ResponseCase {
    const char* name;
    ApiServer::Answer answer;
    GenerationOutcome expected;
    // Names the case in test listings.
    friend void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }
};

class ExchangeResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ExchangeResponse, BecomesTheOutcome) {
    ApiServer server{GetParam().answer};
    EXPECT_EQ(ask(config_for(server.base_url())), GetParam().expected);
}

// The body decides, not the status: a 500 with content is text. Only the first content element is
// read, so {"text":"later"} does not rescue a first one whose text is a number. The array is shown
// as parsed and written again, hence [1,"two"] without the spaces it came with. A clean-up that
// leaves nothing is still a text outcome, an empty one.
INSTANTIATE_TEST_SUITE_P(
    Generation, ExchangeResponse,
    ::testing::Values(
        ResponseCase{"NormalAnswerIsCleaned", {200, "application/json", ANSWER_BODY},
                     GenerationOutcome::text("Dear Sam,\nSee you soon.")},
        ResponseCase{"StatusIsNotExamined", {500, "application/json", R"({"content":[{"text":"Fine."}]})"},
                     GenerationOutcome::text("Fine.")},
        ResponseCase{"CleanUpMayLeaveNothing", {200, "application/json", R"({"content":[{"text":"Here is:"}]})"},
                     GenerationOutcome::text("")},
        ResponseCase{"ErrorString", {400, "application/json", R"({"error":"Bad request"})"},
                     GenerationOutcome::error("Claude API error: Bad request")},
        ResponseCase{"ArrayBody", {200, "application/json", "[ 1, \"two\" ]"},
                     GenerationOutcome::error(R"(Unexpected Claude API response: [1,"two"])")},
        ResponseCase{"EmptyContent", {200, "application/json", R"({"content":[]})"},
                     GenerationOutcome::error("No text in response")},
        ResponseCase{"FirstElementWithoutStringText",
                     {200, "application/json", R"({"content":[{"type":"text","text":7},{"text":"later"}]})"},
                     GenerationOutcome::error("No text in response")}));

// Has no expected text, because what follows the fixed beginning is the detail of the failure and
// is not pinned down.
struct BadBodyCase {
    const char* name;
    ApiServer::Answer answer;
    // Names the case in test listings.
    friend void PrintTo(const BadBodyCase& c, std::ostream* os) { *os << c.name; }
};

class ExchangeBadBody : public ::testing::TestWithParam<BadBodyCase> {};

TEST_P(ExchangeBadBody, SaysBadJson) {
    ApiServer server{GetParam().answer};
    const GenerationOutcome outcome = ask(config_for(server.base_url()));
    ASSERT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.value.starts_with("Bad JSON from Claude: ")) << outcome.value;
}

// \xE9 starts a three-byte sequence in UTF-8, but a quote follows, so the body is invalid even
// though its brackets match. An empty body is no JSON value either.
INSTANTIATE_TEST_SUITE_P(
    Generation, ExchangeBadBody,
    ::testing::Values(BadBodyCase{"HtmlErrorPage", {502, "text/html", "<html><body>Bad Gateway</body></html>"}},
                      BadBodyCase{"NotUtf8", {200, "application/json", "{\"content\":[{\"text\":\"caf\xE9\"}]}"}},
                      BadBodyCase{"EmptyBody", {204, "application/json", ""}}));

// Keys a header cannot carry are never sent.
TEST(ExchangeRefusal, KeyWithAControlCharacterSendsNothing) {
    ApiServer server{{200, "application/json", ANSWER_BODY}};
    // Covers a line break inside the key, one at its end, a low control character and DEL. The
    // first would add a header line of its own to the request.
    for (const std::string key : {"sk-test\r\nX-Injected: 1", "sk-test\n", "sk\x01test", "sk-test\x7F"}) {
        const GenerationOutcome outcome = ask(config_for(server.base_url()), "Write a note", key);
        ASSERT_TRUE(outcome.is_error());
        // The error names the variable, so the user knows what to correct, but must not repeat its
        // value.
        EXPECT_NE(outcome.value.find("ANTHROPIC_API_KEY"), std::string::npos) << outcome.value;
        EXPECT_EQ(outcome.value.find(key), std::string::npos) << "the key must not be shown";
    }
    EXPECT_TRUE(server.received().empty());

    // A tab is the control character that a header value may hold. That this key gets through also
    // proves the server was reachable, so the empty list above is due to the refusal.
    EXPECT_TRUE(ask(config_for(server.base_url()), "Write a note", "sk\ttest").is_text());
    ASSERT_EQ(server.received().size(), 1u);
}

TEST(ExchangeRefusal, PlainHttpToAnotherHostSendsNothing) {
    // Without the check this would end as a time-out: 192.0.2.1 never answers.
    const GenerationOutcome outcome = ask(config_for("http://192.0.2.1:9", 200ms, 200ms));
    ASSERT_TRUE(outcome.is_error());
    // The beginning tells the refusal from a time-out, which would read "Request failed: ".
    EXPECT_TRUE(outcome.value.starts_with("ANTHROPIC_BASE_URL cannot be used: ")) << outcome.value;
}

TEST(ExchangeRefusal, UntrustedCertificateSendsNothing) {
    // A self-signed certificate for 127.0.0.1: the handshake must fail before the request goes out.
    char dir_template[] = "/tmp/penwright-tls-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a pointer to a literal.
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir{dir_template};
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                                " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    httplib::SSLServer server{cert.c_str(), key.c_str()};
    int requests = 0;
    // Gives a good answer to any path. If the certificate were accepted, the outcome would be text
    // and the count 1, and the checks at the end would fail.
    server.Post(".*", [&requests](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(ANSWER_BODY, "application/json");
    });
    // Binding comes before the thread starts, so the port is known here and connections can be
    // queued.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);

    const GenerationOutcome outcome = ask(config_for("https://127.0.0.1:" + std::to_string(port)));
    // The server is stopped and joined before any check. A failing ASSERT returns at once, and
    // destroying a thread that is still joinable would end the whole program. After the join the
    // plain counter can be read without a lock.
    server.stop();
    thread.join();
    std::filesystem::remove_all(dir);

    ASSERT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.value.starts_with("Request failed: ")) << outcome.value;
    EXPECT_EQ(requests, 0);
}

TEST(ExchangeFailure, NoServerIsARequestFailure) {
    // Nothing listens on the port, so the connection itself fails.
    const GenerationOutcome outcome = ask(config_for("http://127.0.0.1:" + std::to_string(testing::unused_port())));
    ASSERT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.value.starts_with("Request failed: ")) << outcome.value;
    // A reason must follow the fixed beginning.
    EXPECT_GT(outcome.value.size(), std::string_view{"Request failed: "}.size());
}

TEST(ExchangeFailure, ConnectionClosedMidBodyIsBadJson) {
    // 100 bytes are promised and 25 come. As the response had begun, the fragment still goes to
    // the parser, and its complaint is what the user sees, not the broken transfer.
    ScriptedServer server{{{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
                            "{\"content\":[{\"text\":\"Dear",
                            0ms}},
                          ScriptedServer::AtEnd::Close};
    const GenerationOutcome outcome = ask(config_for(server.base_url()));
    ASSERT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.value.starts_with("Bad JSON from Claude: ")) << outcome.value;
}

TEST(ExchangeFailure, ConnectionClosedBeforeAnyResponseIsARequestFailure) {
    // An empty script closes the connection without a byte, so there is no response to parse.
    ScriptedServer server{{}, ScriptedServer::AtEnd::Close};
    const GenerationOutcome outcome = ask(config_for(server.base_url()));
    ASSERT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.value.starts_with("Request failed: ")) << outcome.value;
}

// The two limits, shortened: the response must begin within the first, and the
// body then may not go quiet for longer than the second.
class ExchangeTimeout : public ::testing::Test {
protected:
    static constexpr auto LIMIT = 1000ms;
    static constexpr auto SLACK = 1500ms;  // a loaded machine may be late, never early

    // Sets both limits to LIMIT and leaves the duration in elapsed for the test to check. The
    // steady clock keeps changes of the system time out of it.
    GenerationOutcome timed_ask(const std::string& base_url) {
        const auto start = std::chrono::steady_clock::now();
        GenerationOutcome outcome = ask(config_for(base_url, LIMIT, LIMIT));
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return outcome;
    }
    std::chrono::milliseconds elapsed{0};
    // 38 is the length of the body that the slow test sends in two parts: 11 bytes up to the colon
    // after "content", then 27.
    static constexpr const char* HEAD =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 38\r\n\r\n";
    static constexpr const char* BODY = R"({"content":[{"text":"Dear Sam, hi."}]})";
};

TEST_F(ExchangeTimeout, ServerThatNeverAnswersEndsAfterTheFirstLimit) {
    ScriptedServer server{{}, ScriptedServer::AtEnd::HoldOpen};
    const GenerationOutcome outcome = timed_ask(server.base_url());
    ASSERT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.value.starts_with("Request failed: ")) << outcome.value;
    // With these numbers the run must take at least 1000 ms and less than 2500 ms: neither given
    // up early nor left hanging.
    EXPECT_GE(elapsed, LIMIT);
    EXPECT_LT(elapsed, LIMIT + SLACK);
}

TEST_F(ExchangeTimeout, BodyStalledAfterTheHeadEndsAfterTheSecondLimit) {
    // Sends the head and 11 of the 38 bytes, then goes quiet with the connection open, so only the
    // silence limit can end the run.
    ScriptedServer server{{{std::string{HEAD} + "{\"content\":", 0ms}}, ScriptedServer::AtEnd::HoldOpen};
    const GenerationOutcome outcome = timed_ask(server.base_url());
    ASSERT_TRUE(outcome.is_error());
    // The head had arrived, so this counts as an answer with a bad body, unlike the silent server
    // above.
    EXPECT_TRUE(outcome.value.starts_with("Bad JSON from Claude: ")) << outcome.value;
    EXPECT_GE(elapsed, LIMIT);
    EXPECT_LT(elapsed, LIMIT + SLACK);
}

TEST_F(ExchangeTimeout, SlowHeadAndSlowBodyEachWithinTheirOwnLimitSucceed) {
    // 0.6 s before the head and 0.6 s of silence in the body: over one limit in total, under each.
    ScriptedServer server{{{"", 600ms}, {std::string{HEAD} + "{\"content\":", 600ms}, {R"([{"text":"Dear Sam, hi."}]})", 0ms}},
                          ScriptedServer::AtEnd::Close};
    // Fails if the two limits are ever merged into one for the whole exchange: 600 ms and 600 ms
    // make 1200 ms, more than the 1000 ms of LIMIT.
    EXPECT_EQ(timed_ask(server.base_url()), GenerationOutcome::text("Dear Sam, hi."));
}

}  // namespace
}  // namespace penwright
