// The request the OpenAI-compatible service builds; what goes over the wire is
// checked against a real server in exchange_chat_test.cpp.

#include "generation/openai_compatible/chat_service.hpp"

#include <gtest/gtest.h>

namespace penwright::openai_compatible {
namespace {

// The empty profile is still written into the system text, as a blank name and "Gender: male" in
// the body expected below.
GenerationRequest request(std::string key = "sk-test") { return {std::move(key), "Write a note", "Be brief.", {}}; }

// The default address ends in a slash and other tests pass one without; both must give a single
// slash before chat/completions.
ApiConfig config(std::string base_url = "https://llm.example/v1/", std::string model = "qwen2.5") {
    ApiConfig c;
    c.service = ServiceKind::OpenAiCompatible;
    c.base_url = std::move(base_url);
    c.model = std::move(model);
    return c;
}

// The keys of each JSON object stand in alphabetical order, which keeps the bytes the same from
// run to run. A new field therefore has to be added to the expected text at its sorted place.
TEST(ChatRequest, OnePostWithTheBodyByteForByte) {
    const auto post = CHAT_COMPLETIONS_SERVICE.build_request(request(), config());
    ASSERT_TRUE(post.has_value()) << post.error();
    EXPECT_EQ(post->url, "https://llm.example/v1/chat/completions");
    using Headers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(post->headers, (Headers{{"authorization", "Bearer sk-test"}, {"content-type", "application/json"}}));
    EXPECT_EQ(post->body,
              "{\"max_tokens\":4096,"
              "\"messages\":[{\"content\":\"Be brief.\\n\\n[User Profile]\\nName:  \\nGender: male\\n"
              "Writing Style: \\nExtra Info: \\n\",\"role\":\"system\"},"
              "{\"content\":\"Write a note\",\"role\":\"user\"}],"
              "\"model\":\"qwen2.5\","
              "\"stream\":true,"
              "\"stream_options\":{\"include_usage\":true}}");
}

// A strict server's refusal of "stream_options" is asked again without it; other
// refusals, and a request that no longer has it, get no second form.
TEST(ChatRequest, ARefusedRequestIsAskedAgainWithoutItsStreamOptions) {
    const auto post = CHAT_COMPLETIONS_SERVICE.build_request(request(), config());
    ASSERT_TRUE(post.has_value()) << post.error();
    // Cuts the field out of a copy, together with the comma before it, since it is the last
    // member. If the body lacked the field, find would give npos and replace would throw, so the
    // test cannot pass by comparing two equal bodies.
    const std::string without =
        std::string{post->body}.replace(post->body.find(",\"stream_options\""),
                                        std::string_view{",\"stream_options\":{\"include_usage\":true}"}.size(), "");
    for (const int status : {400, 422}) {
        const auto fallback = CHAT_COMPLETIONS_SERVICE.fallback_request(*post, status);
        ASSERT_TRUE(fallback.has_value()) << status;
        EXPECT_EQ(fallback->url, post->url);
        EXPECT_EQ(fallback->headers, post->headers);
        EXPECT_EQ(fallback->body, without);
        // The second form goes in as the refused request and gets no third, so a server that
        // refuses both cannot cause endless asking.
        EXPECT_FALSE(CHAT_COMPLETIONS_SERVICE.fallback_request(*fallback, status).has_value()) << "asked once at most";
    }
    // Refusals over the key, the address, the size, the rate or a server failure would not be
    // cured by dropping a field.
    for (const int status : {401, 404, 413, 429, 500}) {
        EXPECT_FALSE(CHAT_COMPLETIONS_SERVICE.fallback_request(*post, status).has_value()) << status;
    }
}

// Exactly one header may remain, so an empty key does not turn into a bare "Bearer ". Plain http
// passes here because the host is this computer.
TEST(ChatRequest, WithoutAKeySendsNoAuthorization) {
    const auto post = CHAT_COMPLETIONS_SERVICE.build_request(request(""), config("http://127.0.0.1:8080/v1"));
    ASSERT_TRUE(post.has_value()) << post.error();
    EXPECT_EQ(post->url, "http://127.0.0.1:8080/v1/chat/completions");
    ASSERT_EQ(post->headers.size(), 1u);
    EXPECT_EQ(post->headers.front().first, "content-type");
}

// The expected text is only the beginning of the message; the common ending is checked for all
// cases in the test.
struct RefusalCase {
    const char* name;
    GenerationRequest request;
    ApiConfig config;
    std::string starts_with;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class ChatRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Nothing is sent, and the message says what to set where; never the key.
TEST_P(ChatRefusal, SaysWhatToFix) {
    // The ASSERT must come before any use of error(), which may only be read when there is no
    // request. The search for the key matters for the row whose key is sk-secret; the other rows
    // use the default one.
    const RefusalCase& c = GetParam();
    const auto post = CHAT_COMPLETIONS_SERVICE.build_request(c.request, c.config);
    ASSERT_FALSE(post.has_value());
    EXPECT_TRUE(post.error().message.starts_with(c.starts_with)) << post.error();
    EXPECT_TRUE(post.error().message.ends_with("; no request was sent")) << post.error();
    EXPECT_EQ(post.error().message.find("sk-secret"), std::string::npos) << "the key must not be shown";
}

// Each row spoils one thing and leaves the rest usable, so the message can only come from that
// one. An address in the local network still counts as another computer and needs https. A line
// break in the key would end the header early, so it is refused before a request is built.
INSTANTIATE_TEST_SUITE_P(
    Requests, ChatRefusal,
    ::testing::Values(RefusalCase{"NoAddress", request(), config(""),
                                  "The OpenAI-compatible service has no address yet: set it in Settings"},
                      RefusalCase{"PlainHttpToAnotherComputer", request(), config("http://192.168.1.20:11434/v1"),
                                  "The service's address cannot be used: it must use https://"},
                      RefusalCase{"NoModel", request(), config("https://llm.example/v1", ""),
                                  "No model is chosen for the OpenAI-compatible service"},
                      RefusalCase{"KeyWithALineBreak", request("sk-secret\n"), config(),
                                  "The API key holds a line break"}));

}  // namespace
}  // namespace penwright::openai_compatible
