/*
 * Checks how the service, address and model handed to api_config_with_environment combine with
 * environment variables, and how each service maps to its key variable and its id. The fixture
 * first clears the variables, so results do not depend on the shell that runs the tests. A test
 * then sets its own values with local ScopedEnv objects, which must exist before the call under
 * test and last until the end of their scope. The environment belongs to the whole process, so
 * these tests cannot share it with others running in parallel threads.
 */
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
    // The nullopt unsets a variable, which is a different start from the empty string tried in
    // EmptyMeansDefaults. A test's local ScopedEnv for the same variable is destroyed before these
    // members, so the values are put back in reverse order.
    testing::ScopedEnv key_{"ANTHROPIC_API_KEY", std::nullopt};
    testing::ScopedEnv base_url_{"ANTHROPIC_BASE_URL", std::nullopt};
    testing::ScopedEnv model_{"PENWRIGHT_MODEL", std::nullopt};
    testing::ScopedEnv openai_key_{"OPENAI_API_KEY", std::nullopt};
};

// Empty address and model stand for the service's own (messages_request_test.cpp).
TEST_F(Environment, UnsetMeansDefaults) {
    const ApiConfig config = api_config_with_environment(ServiceKind::AnthropicMessages, "", "");
    EXPECT_EQ(config, ApiConfig{});
    EXPECT_EQ(config.service, ServiceKind::AnthropicMessages);
    // The comparison with ApiConfig{} would still hold if a default changed, so the defaults are
    // also written out one by one.
    EXPECT_EQ(config.base_url, "");
    EXPECT_EQ(config.model, "");
    EXPECT_EQ(config.response_timeout, std::chrono::seconds(30));
    EXPECT_EQ(config.silence_timeout, std::chrono::seconds(30));
    EXPECT_EQ(config.retry_waits[0], std::chrono::seconds(1));
    EXPECT_EQ(config.retry_waits[1], std::chrono::seconds(3));
    EXPECT_EQ(api_key_from_environment(), "");
}

// A variable that is set but empty counts as not set, so it cannot blank out a default.
TEST_F(Environment, EmptyMeansDefaults) {
    const testing::ScopedEnv base_url{"ANTHROPIC_BASE_URL", ""};
    const testing::ScopedEnv model{"PENWRIGHT_MODEL", ""};
    EXPECT_EQ(api_config_with_environment(ServiceKind::AnthropicMessages, "", ""), ApiConfig{});
}

TEST_F(Environment, SettingsOverrideAndTheKeyIsTakenAsIs) {
    const testing::ScopedEnv base_url{"ANTHROPIC_BASE_URL", "http://127.0.0.1:8080"};
    const testing::ScopedEnv model{"PENWRIGHT_MODEL", "claude-sonnet-4-5"};
    const testing::ScopedEnv key{"ANTHROPIC_API_KEY", " sk-test \n"};
    const ApiConfig config = api_config_with_environment(ServiceKind::AnthropicMessages, "", "");
    EXPECT_EQ(config.base_url, "http://127.0.0.1:8080");
    EXPECT_EQ(config.model, "claude-sonnet-4-5");
    EXPECT_EQ(config.response_timeout, std::chrono::seconds(30));
    // Spaces and the line break stay in the key. Trimming is not done here; build_request refuses
    // a key with a line break and points to the key (messages_request_test.cpp).
    EXPECT_EQ(api_key_from_environment(), " sk-test \n");
}

// The remembered choices, each overridden by its environment variable; the Messages
// API's address variable leaves the other service's address alone.
TEST_F(Environment, TheRememberedChoicesGiveWayToTheEnvironment) {
    ApiConfig config = api_config_with_environment(ServiceKind::OpenAiCompatible, "http://127.0.0.1:8080/v1", "qwen");
    EXPECT_EQ(config.service, ServiceKind::OpenAiCompatible);
    EXPECT_EQ(config.base_url, "http://127.0.0.1:8080/v1");
    EXPECT_EQ(config.model, "qwen");
    EXPECT_EQ(config.response_timeout, std::chrono::seconds(30));

    // The calls above ran with both variables unset; from here to the end of the test both are
    // set.
    const testing::ScopedEnv base_url{"ANTHROPIC_BASE_URL", "http://127.0.0.1:9000"};
    const testing::ScopedEnv model{"PENWRIGHT_MODEL", "from-env"};
    config = api_config_with_environment(ServiceKind::OpenAiCompatible, "http://127.0.0.1:8080/v1", "qwen");
    // Only the model changes for this service: PENWRIGHT_MODEL holds for both services,
    // ANTHROPIC_BASE_URL for the Messages API alone.
    EXPECT_EQ(config.base_url, "http://127.0.0.1:8080/v1");
    EXPECT_EQ(config.model, "from-env");
    config = api_config_with_environment(ServiceKind::AnthropicMessages, "https://gateway.example", "claude-x");
    EXPECT_EQ(config.base_url, "http://127.0.0.1:9000");
    EXPECT_EQ(config.model, "from-env");
    EXPECT_EQ(model_from_environment(), "from-env");
}

TEST_F(Environment, EachServiceHasItsKeyVariableAndItsName) {
    const testing::ScopedEnv anthropic{"ANTHROPIC_API_KEY", "sk-ant"};
    const testing::ScopedEnv openai{"OPENAI_API_KEY", "sk-oai"};
    EXPECT_EQ(api_key_from_environment(ServiceKind::AnthropicMessages), "sk-ant");
    EXPECT_EQ(api_key_from_environment(ServiceKind::OpenAiCompatible), "sk-oai");
    // Going from kind to id and back must give the same kind, so no two services may share an id.
    // The loop would not notice a renamed id, which is why the exact ids are checked after it.
    for (const ServiceKind kind : {ServiceKind::AnthropicMessages, ServiceKind::OpenAiCompatible}) {
        EXPECT_EQ(service_from_id(names_of(kind).id), kind);
    }
    EXPECT_EQ(names_of(ServiceKind::AnthropicMessages).id, "anthropic");
    EXPECT_EQ(names_of(ServiceKind::OpenAiCompatible).id, "openai_compatible");
    // Ids are matched by exact case, and an unknown or empty one gives nothing rather than a
    // default service, leaving that choice to the caller.
    EXPECT_EQ(service_from_id("Anthropic"), std::nullopt);
    EXPECT_EQ(service_from_id(""), std::nullopt);
}

}  // namespace
}  // namespace penwright
