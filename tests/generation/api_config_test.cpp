#include "generation/api_config.hpp"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace penwright {
namespace {

// Sets or clears the three settings for one test and puts back what was there.
class Environment : public ::testing::Test {
protected:
    static constexpr const char* NAMES[] = {"ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "PENWRIGHT_MODEL"};

    void SetUp() override {
        for (const char* name : NAMES) {
            const char* v = std::getenv(name);
            saved_.push_back(v ? std::optional<std::string>{v} : std::nullopt);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) ::setenv(NAMES[i], saved_[i]->c_str(), 1);
            else ::unsetenv(NAMES[i]);
        }
    }

private:
    std::vector<std::optional<std::string>> saved_;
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
    ::setenv("ANTHROPIC_BASE_URL", "", 1);
    ::setenv("PENWRIGHT_MODEL", "", 1);
    EXPECT_EQ(api_config_from_environment(), ApiConfig{});
}

TEST_F(Environment, SettingsOverrideAndTheKeyIsTakenAsIs) {
    ::setenv("ANTHROPIC_BASE_URL", "http://127.0.0.1:8080", 1);
    ::setenv("PENWRIGHT_MODEL", "claude-sonnet-4-5", 1);
    ::setenv("ANTHROPIC_API_KEY", " sk-test \n", 1);
    const ApiConfig config = api_config_from_environment();
    EXPECT_EQ(config.base_url, "http://127.0.0.1:8080");
    EXPECT_EQ(config.model, "claude-sonnet-4-5");
    EXPECT_EQ(config.response_timeout, std::chrono::seconds(30));
    EXPECT_EQ(api_key_from_environment(), " sk-test \n");
}

}  // namespace
}  // namespace penwright
