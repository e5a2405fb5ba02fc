// What goes over the wire to the Messages API, byte for byte, and what is never sent.

#include <algorithm>
#include <cstdlib>

#include "child_program.hpp"
#include "exchange_fixture.hpp"
#include "test_environment.hpp"

namespace penwright {
namespace {

using namespace penwright::testing;

const Reply ANSWER{{http_response(200, "application/json", answer_body("Here is Dear Sam,\nSee you soon."))}};

// Header names as curl writes them: in lower case, as given.
std::size_t count_headers(const ReceivedRequest& request, std::string_view name) {
    return static_cast<std::size_t>(std::count_if(request.headers.begin(), request.headers.end(),
                                                  [&](const auto& header) { return header.first == name; }));
}

TEST(ExchangeRequest, OnePostWithTheHeadersAndTheBodyByteForByte) {
    LoopbackServer server{{ANSWER}};
    const std::string instructions = "  \"Quote\" \\ back\ttab\nnew line\x01 caf\u00E9 \U0001F600  \r\n";
    const Seen r = ask(config_for(server.base_url()), request_for(instructions));

    expect_seen(r, {How::Complete, "", "Dear Sam,\nSee you soon."});
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    const ReceivedRequest& request = received.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/messages");
    for (const char* name : {"x-api-key", "anthropic-version", "content-type"}) {
        EXPECT_EQ(count_headers(request, name), 1u) << name;
    }
    EXPECT_EQ(request.header("x-api-key"), KEY);
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.body,
              "{\"max_tokens\":4096,"
              "\"messages\":[{\"content\":"
              "\"  \\\"Quote\\\" \\\\ back\\ttab\\nnew line\\u0001 caf\u00E9 \U0001F600  \\r\\n\","
              "\"role\":\"user\"}],"
              "\"model\":\"test-model\","
              "\"stream\":true,"
              "\"system\":\"Be brief.\\n\\n[User Profile]\\nName: Ada Lovelace\\nGender: female\\n"
              "Writing Style: Plain.\\nExtra Info: \\n\"}");
}

// Plain text asks for it in one sentence at the end of the system text; nothing
// else of the request changes.
TEST(ExchangeRequest, PlainTextClosesTheSystemTextWithOneSentence) {
    LoopbackServer server{{ANSWER, ANSWER}};
    GenerationRequest plain = request_for();
    plain.text_format = TextFormat::Plain;
    ask(config_for(server.base_url()), request_for());
    ask(config_for(server.base_url()), plain);
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    const std::string end = "Extra Info: \\n\"}";
    const std::string& as_written = received[0].body;
    ASSERT_TRUE(as_written.ends_with(end)) << as_written;
    EXPECT_EQ(received[1].body, as_written.substr(0, as_written.size() - 2) +
                                    "\\nWrite in plain text without Markdown formatting, because the text is typed "
                                    "as is into a window that does not render Markdown.\"}");
}

TEST(ExchangeRequest, AnEmptyKeyStillTravelsAsAnEmptyHeader) {
    LoopbackServer server{{ANSWER}};
    EXPECT_EQ(ask(config_for(server.base_url()), request_for("Write a note", "")).end.how, How::Complete);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().header("x-api-key"), "") << server.requests().front().wire;
}

TEST(ExchangeRequest, ABodyOfMegabytesIsNotHeldBack) {
    // Above 1 MiB libcurl asks for an interim "100 Continue" and, when none comes,
    // holds the body back for a second.
    LoopbackServer server{{ANSWER}};
    const std::string instructions(2 << 20, 'x');
    EXPECT_EQ(ask(config_for(server.base_url()), request_for(instructions)).end.how, How::Complete);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().header("expect"), std::nullopt);
    EXPECT_NE(server.requests().front().body.find(instructions), std::string::npos);
}

// Keys a header cannot carry are never sent.
TEST(ExchangeRefusal, KeyWithAControlCharacterSendsNothing) {
    LoopbackServer server{{ANSWER}};
    for (const std::string key : {"sk-test\r\nX-Injected: 1", "sk-test\n", "sk\x01test", "sk-test\x7F"}) {
        const Seen r = ask(config_for(server.base_url()), request_for("Write a note", key));
        ASSERT_EQ(r.end.how, How::Broken);
        // It asks to look at the key, wherever it came from; the program says where.
        EXPECT_EQ(r.end.hint, ServiceHint::Key) << r.end.error;
        EXPECT_EQ(r.end.error.find(key), std::string::npos) << "the key must not be shown";
    }
    EXPECT_TRUE(server.requests().empty());

    EXPECT_EQ(ask(config_for(server.base_url()), request_for("Write a note", "sk\ttest")).end.how, How::Complete);
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST(ExchangeRefusal, PlainHttpToAnotherHostSendsNothing) {
    // Without the check this would end as a time-out: 192.0.2.1 never answers.
    const Seen r = ask(config_for("http://192.0.2.1:9", 200ms, 200ms));
    ASSERT_EQ(r.end.how, How::Broken);
    EXPECT_TRUE(r.end.error.starts_with("The service's address cannot be used: ")) << r.end.error;
    EXPECT_EQ(r.end.hint, ServiceHint::Address);
}

// A TLS server whose self-signed certificate nobody trusts, as the Windows tests
// meet it too (tests/windows/with-servers): the handshake must fail before the
// request goes out.
TEST(ExchangeRefusal, UntrustedCertificateSendsNothing) {
    const ScratchFolder folder;
    const std::string cert = (folder.path() / "cert.pem").string();
    const std::string key = (folder.path() / "key.pem").string();
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ChildProgram server{{"openssl", "s_server", "-www", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key}};
    std::string port;
    while (auto line = server.read_line(std::chrono::seconds{10})) {
        if (line->starts_with("ACCEPT ")) {
            port = line->substr(line->rfind(':') + 1);
            break;
        }
    }
    ASSERT_FALSE(port.empty()) << "openssl s_server did not start";

    const Seen r = ask(config_for("https://127.0.0.1:" + port));
    ASSERT_EQ(r.end.how, How::Broken);
    EXPECT_TRUE(r.end.error.starts_with("Request failed: ")) << r.end.error;
    EXPECT_NE(r.end.error.find("certificate"), std::string::npos) << r.end.error;
}

// libcurl's proxy variables keep working: the request goes to the proxy, which
// answers in the service's place.
TEST(ExchangeProxy, HttpProxyVariableIsUsed) {
    LoopbackServer proxy{{streamed_answer("Dear Sam,\nvia the proxy.")}};
    const int service_port = unused_port();
    const ScopedEnv http_proxy{"http_proxy", proxy.base_url()};
    const ScopedEnv no_proxy{"NO_PROXY", ""};
    const Seen r = ask(config_for("http://127.0.0.1:" + std::to_string(service_port)));
    expect_seen(r, {How::Complete, "", "Dear Sam,\nvia the proxy."});
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests().front().target, "http://127.0.0.1:" + std::to_string(service_port) + "/v1/messages");
}

}  // namespace
}  // namespace penwright
