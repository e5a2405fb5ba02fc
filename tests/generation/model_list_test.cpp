// The model lists of both services as a real client fetches them from a server on
// 127.0.0.1: the pages, the headers, and the errors in words.

#include "generation/model_list.hpp"

#include <variant>

#include "exchange_fixture.hpp"
#include "standin_api_server/chat_replies.hpp"

namespace penwright {
namespace {

using namespace penwright::testing;
using Ids = std::vector<std::string>;

// A whole 200 answer in a single piece, for the cases where only the body matters.
Reply json_reply(const std::string& body) { return {{http_response(200, "application/json", body)}}; }

// One call of list_models: what the server answers, what must come back, and the requests it must
// have seen. Replies and targets belong together in order, so the case with two pages has two of
// each. The hint stands last with a default, which lets the cases that expect none leave it out.
struct ListCase {
    const char* name;
    ServiceKind service;
    std::string key;
    std::vector<Reply> replies;
    // A bare string literal converts only to the std::string alternative, so error cases write
    // their message plainly while successes spell out Ids{...}.
    std::variant<Ids, std::string> expected;  // the ids, or the error
    std::vector<std::string> targets;         // the requests' paths, in order
    // Without a value the header must be absent altogether; an empty header would not match.
    std::optional<std::string> authorization;
    ServiceHint hint = ServiceHint::Nothing;  // of the error
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
};

// The two services count the version differently: an OpenAI-compatible base address already holds
// "/v1", the Messages API's does not. Adding it here for the one makes both end up at /v1/models
// on the same loopback server.
ApiConfig config_of(ServiceKind service, const std::string& base_url) {
    ApiConfig config = config_for(service == ServiceKind::OpenAiCompatible ? base_url + "/v1" : base_url, 5s, 5s);
    config.service = service;
    return config;
}

class ModelList : public ::testing::TestWithParam<ListCase> {};

// Runs one case against its own server, checks the result first and then everything the server
// received.
TEST_P(ModelList, ComesInTheServicesOrderOrAsAnErrorInWords) {
    const ListCase& c = GetParam();
    LoopbackServer server{c.replies};
    const auto got = list_models(config_of(c.service, server.base_url()), c.key, {});
    // get_if gives null when the case holds an error message, so the type stored in the case picks
    // the branch.
    if (const Ids* ids = std::get_if<Ids>(&c.expected)) {
        // Has to be an ASSERT: it leaves the test before the next line dereferences a result that
        // holds no list.
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, *ids);
    } else {
        ASSERT_FALSE(got.has_value());
        // Compares message and hint together, so an unexpected hint fails too. The outer
        // parentheses keep the macro from splitting its arguments at the comma inside the braces.
        EXPECT_EQ(got.error(), (ServiceError{std::get<std::string>(c.expected), c.hint}));
    }
    const auto requests = server.requests();
    // Guards the indexing of targets below, and also shows that nothing extra went out: a refused
    // key or a broken list ends after one request.
    ASSERT_EQ(requests.size(), c.targets.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, c.targets[i]);
        EXPECT_EQ(requests[i].body, "");
        EXPECT_EQ(requests[i].header("authorization"), c.authorization);
        // The key travels in one place per service: x-api-key for the Messages API, authorization
        // for the other. The check above and these branches together show that it never appears in
        // both.
        if (c.service == ServiceKind::AnthropicMessages) {
            EXPECT_EQ(requests[i].header("x-api-key"), c.key);
            EXPECT_EQ(requests[i].header("anthropic-version"), "2023-06-01");
        } else {
            EXPECT_EQ(requests[i].header("x-api-key"), std::nullopt);
        }
    }
}

// In the paged case the first body is built with true as its second argument, so another request
// follows, and its after_id is the last id of the page before: claude-opus-4-1, claude-sonnet-4-5
// leads to after_id=claude-sonnet-4-5. The result joins both pages in the order they came. A 401
// gives the service's own message and the Key hint; a list without "data" and an answer that is no
// JSON give messages of their own and no hint.
INSTANTIATE_TEST_SUITE_P(
    Services, ModelList,
    ::testing::Values(ListCase{"MessagesApiFollowsItsPages",
                               ServiceKind::AnthropicMessages,
                               KEY,
                               {json_reply(messages_models_body({"claude-opus-4-1", "claude-sonnet-4-5"}, true)),
                                json_reply(messages_models_body({"claude-haiku-4-5"}))},
                               Ids{"claude-opus-4-1", "claude-sonnet-4-5", "claude-haiku-4-5"},
                               {"/v1/models?limit=1000", "/v1/models?limit=1000&after_id=claude-sonnet-4-5"},
                               std::nullopt},
                      ListCase{"MessagesApiKeyRefused",
                               ServiceKind::AnthropicMessages,
                               "sk-wrong",
                               {{{error_response(401, "authentication_error", "invalid x-api-key")}}},
                               "Claude API error: invalid x-api-key",
                               {"/v1/models?limit=1000"},
                               std::nullopt,
                               ServiceHint::Key},
                      ListCase{"MessagesApiBrokenList",
                               ServiceKind::AnthropicMessages,
                               KEY,
                               {json_reply("{\"models\": []}")},
                               "Bad JSON from Claude: the list of models has no \"data\"",
                               {"/v1/models?limit=1000"},
                               std::nullopt},
                      ListCase{"OpenAiCompatibleWithKey",
                               ServiceKind::OpenAiCompatible,
                               KEY,
                               {json_reply(chat_models_body({"gpt-4o-mini", "gpt-4o"}))},
                               Ids{"gpt-4o-mini", "gpt-4o"},
                               {"/v1/models"},
                               "Bearer " + KEY},
                      ListCase{"OpenAiCompatibleWithoutKeySendsNoAuthorization",
                               ServiceKind::OpenAiCompatible,
                               "",
                               {json_reply(chat_models_body({"qwen2.5-7b-instruct"}))},
                               Ids{"qwen2.5-7b-instruct"},
                               {"/v1/models"},
                               std::nullopt},
                      ListCase{"OpenAiCompatibleKeyRefused",
                               ServiceKind::OpenAiCompatible,
                               "sk-wrong",
                               {{{http_response(401, "application/json",
                                                chat_error_body("invalid_request_error", "Incorrect API key provided",
                                                                "invalid_api_key"))}}},
                               "Service error: Incorrect API key provided",
                               {"/v1/models"},
                               "Bearer sk-wrong",
                               ServiceHint::Key},
                      ListCase{"OpenAiCompatibleErrorWithoutJson",
                               ServiceKind::OpenAiCompatible,
                               "",
                               {{{http_response(404, "text/plain", "404 page not found")}}},
                               "Bad JSON from the service: the answer is no JSON: 404 page not found",
                               {"/v1/models"},
                               std::nullopt}));

// Nothing listens on the port, so the connection itself fails. Only the start of the message is
// compared, since the rest describes the failure in words that this test does not fix.
TEST(ModelListFailure, UnreachableServiceSaysSoForBothServices) {
    for (const ServiceKind service : {ServiceKind::AnthropicMessages, ServiceKind::OpenAiCompatible}) {
        const auto got = list_models(config_of(service, "http://127.0.0.1:" + std::to_string(unused_port())), KEY, {});
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(got.error().message.starts_with("Request failed: ")) << got.error();
        EXPECT_EQ(got.error().message.find(KEY), std::string::npos) << "the key must not be shown";
    }
}

// Neither call needs a server. The first config never gets a base_url, which this service treats
// as no address; the second names another host over plain http.
TEST(ModelListFailure, RefusedAddressesAndAMissingOneSendNothing) {
    ApiConfig none;
    none.service = ServiceKind::OpenAiCompatible;
    const auto missing = list_models(none, "", {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(
        missing.error().message.starts_with("The OpenAI-compatible service has no address yet: set it in Settings"))
        << missing.error();

    // The copy keeps the service set above and changes just the address. Names under .example are
    // reserved and lead to no real host; had a connection been tried, the message would start with
    // "Request failed: " instead.
    ApiConfig remote = none;
    remote.base_url = "http://models.example/v1";
    const auto refused = list_models(remote, KEY, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message.starts_with("The service's address cannot be used: ")) << refused.error();
}

// The server accepts the request and then stays silent with the connection open, so only the stop
// flag can end the call early.
TEST(ModelListFailure, StopEndsAWaitAtOnce) {
    LoopbackServer server{{{{"", HOLD_OPEN}}}};
    // Atomic because the stopper thread sets it while list_models reads it through the callback.
    std::atomic<bool> stop{false};
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    const Clock::time_point started = Clock::now();
    const auto got =
        list_models(config_of(ServiceKind::AnthropicMessages, server.base_url()), KEY, [&stop] { return stop.load(); });
    // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    stopper.join();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "Stopped");
    // Two seconds lie between the stop at 200 ms and the 5 s limits from config_of, so a call that
    // merely ran into its time limit would not pass.
    EXPECT_LT(Clock::now() - started, 2s);
}

}  // namespace
}  // namespace penwright
