// The request the Messages API service builds; what goes over the wire byte for
// byte is checked against a real server in exchange_request_test.cpp.

#include "generation/anthropic/messages_service.hpp"

#include <gtest/gtest.h>

namespace penwright::anthropic {
namespace {

GenerationRequest request(std::string key = "sk-test") { return {std::move(key), "Write a note", "Be brief.", {}}; }

std::string header(const HttpPost& post, std::string_view name) {
    for (const auto& [n, value] : post.headers) {
        if (n == name) return value;
    }
    return "<missing>";
}

TEST(MessagesRequest, WithoutAddressOrModelGoesToTheServiceWithItsDefaultModel) {
    const auto post = MESSAGES_SERVICE.build_request(request(), ApiConfig{});
    ASSERT_TRUE(post.has_value()) << post.error();
    EXPECT_EQ(post->url, "https://api.anthropic.com/v1/messages");
    EXPECT_NE(post->body.find(R"("model":"claude-haiku-4-5")"), std::string::npos) << post->body;
}

TEST(MessagesRequest, TakesTheAddressAndModelOfTheSettings) {
    ApiConfig config;
    config.base_url = "https://gateway.example/anthropic/";
    config.model = "claude-sonnet-4-5";
    const auto post = MESSAGES_SERVICE.build_request(request(), config);
    ASSERT_TRUE(post.has_value()) << post.error();
    EXPECT_EQ(post->url, "https://gateway.example/anthropic/v1/messages");
    EXPECT_NE(post->body.find(R"("model":"claude-sonnet-4-5")"), std::string::npos) << post->body;
    EXPECT_EQ(header(*post, "x-api-key"), "sk-test");
    EXPECT_EQ(header(*post, "anthropic-version"), "2023-06-01");
}

// The key is checked before the address: its message is the one the user can act on.
TEST(MessagesRequest, RefusalsNameTheSettingToFix) {
    ApiConfig plain_http;
    plain_http.base_url = "http://gateway.example";
    const auto address = MESSAGES_SERVICE.build_request(request(), plain_http);
    ASSERT_FALSE(address.has_value());
    EXPECT_TRUE(address.error().message.starts_with("The service's address cannot be used: ")) << address.error();
    EXPECT_EQ(address.error().hint, ServiceHint::Address);

    const auto key = MESSAGES_SERVICE.build_request(request("sk-secret\n"), plain_http);
    ASSERT_FALSE(key.has_value());
    // The key may come from the keyring as well as from ANTHROPIC_API_KEY: the
    // error asks to look at the key, and the program says where it is.
    EXPECT_EQ(key.error().hint, ServiceHint::Key) << key.error();
    EXPECT_EQ(key.error().message.find("ANTHROPIC_API_KEY"), std::string::npos) << key.error();
    EXPECT_EQ(key.error().message.find("sk-secret"), std::string::npos) << "the key must not be shown";
}

}  // namespace
}  // namespace penwright::anthropic
