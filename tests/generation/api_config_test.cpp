#include "generation/api_config.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "test_environment.hpp"

namespace penwright {
namespace {

// Clears the three settings for one test; each test sets what it needs, and all
// three are put back afterwards.
class Environment : public ::testing::Test {
protected:
    testing::ScopedEnv key_{"ANTHROPIC_API_KEY", std::nullopt};
    testing::ScopedEnv base_url_{"ANTHROPIC_BASE_URL", std::nullopt};
    testing::ScopedEnv model_{"PENWRIGHT_MODEL", std::nullopt};
};

// Empty address and model stand for the service's own (messages_request_test.cpp).
TEST_F(Environment, UnsetMeansDefaults) {
    const ApiConfig config = api_config_from_environment();
    EXPECT_EQ(config, ApiConfig{});
    EXPECT_EQ(config.service, ServiceKind::AnthropicMessages);
    EXPECT_EQ(config.base_url, "");
    EXPECT_EQ(config.model, "");
    EXPECT_EQ(config.response_timeout, std::chrono::seconds(30));
    EXPECT_EQ(config.silence_timeout, std::chrono::seconds(30));
    EXPECT_EQ(config.retry_waits[0], std::chrono::seconds(1));
    EXPECT_EQ(config.retry_waits[1], std::chrono::seconds(3));
    EXPECT_EQ(api_key_from_environment(), "");
}

TEST_F(Environment, EmptyMeansDefaults) {
    const testing::ScopedEnv base_url{"ANTHROPIC_BASE_URL", ""};
    const testing::ScopedEnv model{"PENWRIGHT_MODEL", ""};
    EXPECT_EQ(api_config_from_environment(), ApiConfig{});
}

TEST_F(Environment, SettingsOverrideAndTheKeyIsTakenAsIs) {
    const testing::ScopedEnv base_url{"ANTHROPIC_BASE_URL", "http://127.0.0.1:8080"};
    const testing::ScopedEnv model{"PENWRIGHT_MODEL", "claude-sonnet-4-5"};
    const testing::ScopedEnv key{"ANTHROPIC_API_KEY", " sk-test \n"};
    const ApiConfig config = api_config_from_environment();
    EXPECT_EQ(config.base_url, "http://127.0.0.1:8080");
    EXPECT_EQ(config.model, "claude-sonnet-4-5");
    EXPECT_EQ(config.response_timeout, std::chrono::seconds(30));
    EXPECT_EQ(api_key_from_environment(), " sk-test \n");
}

}  // namespace
}  // namespace penwright
