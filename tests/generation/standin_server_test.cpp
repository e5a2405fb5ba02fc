// The stand-in server program, started as the README and the end-to-end tests start it.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_program.hpp"
#include "generation/generate_text.hpp"
#include "generation/model_list.hpp"
#include "generation/system_prompt.hpp"

namespace penwright {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ChildProgram;

// Starts the server program for one test. The constructor waits for the first line of output, so
// once it returns the port is known and base_url() can be used.
class StandinServer {
public:
    explicit StandinServer(std::vector<std::string> args) : process_{with_program(std::move(args))} {
        // When no line comes, the text stays empty. The tests take that as the sign that the
        // server did not start.
        first_line_ = process_.read_line(std::chrono::seconds{10}).value_or("");
    }
    // Its first line of output: the port alone.
    const std::string& first_line() const { return first_line_; }
    std::string base_url() const { return "http://127.0.0.1:" + first_line_; }

private:
    static std::vector<std::string> with_program(std::vector<std::string> args) {
        // The program goes in front of its arguments, so that tests list only the options.
        args.insert(args.begin(), STANDIN_API_SERVER);
        return args;
    }
    ChildProgram process_;
    std::string first_line_;
};

// What one request gave: how it ended, the pieces in order of arrival, and two times measured from
// just before the call.
struct Answer {
    GenerationEnd end;
    std::vector<std::string> pieces;
    // Stays zero when no piece arrives.
    Clock::duration first_after{};
    Clock::duration took{};

    std::string text() const {
        std::string all;
        for (const auto& p : pieces) all += p;
        return all;
    }
};

ApiConfig config_for(ServiceKind service, const std::string& base_url) {
    ApiConfig config;
    config.service = service;
    // The chat service is addressed under "/v1" and gets a model name; the Messages API gets the
    // bare address and an empty model.
    config.base_url = service == ServiceKind::OpenAiCompatible ? base_url + "/v1" : base_url;
    config.model = service == ServiceKind::OpenAiCompatible ? "standin-chat" : "";
    return config;
}

Answer ask(const std::string& base_url, ServiceKind service = ServiceKind::AnthropicMessages) {
    const ApiConfig config = config_for(service, base_url);
    Answer a;
    const auto started = Clock::now();
    a.end = stream_text({"any-key", "Write something", DEFAULT_SYSTEM_PROMPT, UserProfile{}}, config,
                        [&](std::string_view piece) {
                            // Tested before the piece is added, so only the first piece sets the
                            // time.
                            if (a.pieces.empty()) a.first_after = Clock::now() - started;
                            // Copied into a string of its own, since a string_view does not own
                            // its bytes.
                            a.pieces.emplace_back(piece);
                        });
    a.took = Clock::now() - started;
    return a;
}

TEST(StandinServer, PrintsItsPortAndAnswersWithTheFriendlyText) {
    StandinServer server{{}};
    // Has to come before the digit check, which an empty line would pass as well.
    ASSERT_FALSE(server.first_line().empty());
    // base_url() appends this line as it stands, so anything besides digits would spoil the
    // address.
    EXPECT_EQ(server.first_line().find_first_not_of("0123456789"), std::string::npos)
        << "first line is only the port: " << server.first_line();
    const Answer answer = ask(server.base_url());
    EXPECT_EQ(answer.end.how, GenerationEnd::How::Complete) << answer.end.error;
    EXPECT_TRUE(answer.text().starts_with("Hello from Penwright!")) << answer.text();
}

TEST(StandinServer, AnswersWithTheTextGivenOnItsCommandLine) {
    StandinServer server{{"--text", "Dear Sam,\n\nThe cake is in the fridge.", "--rate", "0"}};
    const Answer answer = ask(server.base_url());
    EXPECT_EQ(answer.end.how, GenerationEnd::How::Complete) << answer.end.error;
    // Exact equality also covers the empty line between the paragraphs.
    EXPECT_EQ(answer.text(), "Dear Sam,\n\nThe cake is in the fridge.");
}

TEST(StandinServer, StreamsAFewCharactersAtATimeAtTheGivenRate) {
    // 80 characters at 4 per event and 40 events per second: half a second.
    const std::string text = "Dear Sam,\n" + std::string(70, 'x');
    StandinServer server{{"--text", text, "--rate", "40"}};
    const Answer answer = ask(server.base_url());
    EXPECT_EQ(answer.end.how, GenerationEnd::How::Complete) << answer.end.error;
    EXPECT_EQ(answer.text(), text);
    // 80 characters make 20 events. Asking for more than 10 pieces leaves room for several events
    // to arrive together.
    EXPECT_GT(answer.pieces.size(), 10u);
    // The first piece comes long before the last, however busy the machine.
    EXPECT_LT(answer.first_after, answer.took / 2);
    // 20 events at 25 ms apart have 19 gaps, which is 475 ms, so 450 leaves a little slack. It is
    // a lower bound only, so a slow machine cannot fail it.
    EXPECT_GE(answer.took, std::chrono::milliseconds(450));
}

TEST(StandinServer, ListensOnTheGivenPort) {
    // Stays alive to the end of the test, so it still holds the port when the second server asks
    // for it.
    const StandinServer probe{{}};  // a free port, found by the server itself
    ASSERT_FALSE(probe.first_line().empty());
    {
        // The same port cannot be taken twice: the second server must say so and stop.
        StandinServer second{{"--port", probe.first_line()}};
        EXPECT_TRUE(second.first_line().empty());
    }
    // The first server must still answer after the failed attempt to share its port.
    EXPECT_EQ(ask(probe.base_url()).end.how, GenerationEnd::How::Complete);
}

// scripts/demo runs both services against it, and "Check" in Settings lists its models.
TEST(StandinServer, SpeaksBothServicesAndListsTheirModels) {
    // One server handles both services in turn; no option tells it which one to expect.
    StandinServer server{{"--text", "Dear Sam,\nHi.", "--rate", "0", "--models", "m-one,m-two"}};
    for (const ServiceKind service : {ServiceKind::AnthropicMessages, ServiceKind::OpenAiCompatible}) {
        const Answer answer = ask(server.base_url(), service);
        EXPECT_EQ(answer.end.how, GenerationEnd::How::Complete) << answer.end.error;
        EXPECT_EQ(answer.text(), "Dear Sam,\nHi.");
        const auto models = list_models(config_for(service, server.base_url()), "any-key", {});
        ASSERT_TRUE(models.has_value()) << models.error();
        // The names have to come back in the order given to "--models".
        EXPECT_EQ(*models, (std::vector<std::string>{"m-one", "m-two"}));
    }
}

// One token written per event of four characters; the tokens read are its estimate.
TEST(StandinServer, CountsTheTokensInBothServices) {
    // The text has 13 characters, counting the line feed, so it goes out as 4 + 4 + 4 + 1: four
    // events, and hence the 4 expected below.
    StandinServer server{{"--text", "Dear Sam,\nHi.", "--rate", "0"}};
    for (const ServiceKind service : {ServiceKind::AnthropicMessages, ServiceKind::OpenAiCompatible}) {
        const Answer answer = ask(server.base_url(), service);
        EXPECT_EQ(answer.end.how, GenerationEnd::How::Complete) << answer.end.error;
        ASSERT_TRUE(answer.end.usage.input.has_value());
        // Only a lower bound, so the way the estimate is made can change without breaking this
        // test.
        EXPECT_GT(*answer.end.usage.input, 1);
        // The count is optional, and a missing one is unequal to 4, so this fails in that case
        // too.
        EXPECT_EQ(answer.end.usage.output, 4);
    }
}

// A chat run refused for its "stream_options" is asked again without them and
// answered, without counts; the Messages API asks for none and keeps its counts.
TEST(StandinServer, RefusesStreamOptionsWhenToldTo) {
    StandinServer server{{"--text", "Dear Sam,\nHi.", "--rate", "0", "--refuse-stream-options"}};
    const Answer chat = ask(server.base_url(), ServiceKind::OpenAiCompatible);
    EXPECT_EQ(chat.end.how, GenerationEnd::How::Complete) << chat.end.error;
    EXPECT_EQ(chat.text(), "Dear Sam,\nHi.");
    // Equal to a default TokenUsage, which means no counts at all rather than counts of some other
    // value.
    EXPECT_EQ(chat.end.usage, TokenUsage{});
    // The same server with the same option, so the difference in counts comes from the service
    // alone.
    const Answer messages = ask(server.base_url(), ServiceKind::AnthropicMessages);
    EXPECT_EQ(messages.end.how, GenerationEnd::How::Complete) << messages.end.error;
    EXPECT_EQ(messages.end.usage.output, 4);
}

// One wrong key and one empty key, each sent to a different service. The wording of the two errors
// differs, but both must carry the Key hint.
TEST(StandinServer, WithAKeyRefusesOthersAsEachServiceDoes) {
    StandinServer server{{"--key", "sk-right"}};
    const auto messages = list_models(config_for(ServiceKind::AnthropicMessages, server.base_url()), "sk-wrong", {});
    ASSERT_FALSE(messages.has_value());
    EXPECT_EQ(messages.error(), (ServiceError{"Claude API error: invalid x-api-key", ServiceHint::Key}));
    const auto chat = list_models(config_for(ServiceKind::OpenAiCompatible, server.base_url()), "", {});
    ASSERT_FALSE(chat.has_value());
    EXPECT_EQ(chat.error(), (ServiceError{"Service error: Incorrect API key provided", ServiceHint::Key}));
    // The right key must still get a list, or a server that refuses everybody would pass the
    // checks above.
    EXPECT_TRUE(list_models(config_for(ServiceKind::OpenAiCompatible, server.base_url()), "sk-right", {}));
}

}  // namespace
}  // namespace penwright
