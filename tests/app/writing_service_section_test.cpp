// Settings' writing service tab: the service, its address and the model chosen from
// the list a real server on 127.0.0.1 gives, each kept in settings.json.

#include <chrono>
#include <thread>

#include "app/service/settings_store.hpp"
#include "generation/request_checks.hpp"
#include "screen_fixture.hpp"
#include "standin_api_server/chat_replies.hpp"
#include "standin_api_server/loopback_server.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace penwright::testing {
namespace {

// Drives the writing service tab against a loopback server and checks the chosen service, address
// and model on the screen, in the state, in settings.json and after a restart. The fixture points
// the environment at the server and then restarts the state; open_tab() brings up the tab, and
// until_listed() runs frames until the list of models has come. Choices are made as a user makes
// them: a click on the current value opens its list, a frame draws it and a second click picks.
const std::vector<std::string> MESSAGES_MODELS{"claude-sonnet-4-5", "claude-haiku-4-5", "claude-opus-4-1"};
// Two models against three for the other service, so the count on the screen tells whose list
// arrived.
const std::vector<std::string> CHAT_MODELS{"qwen2.5-7b-instruct", "llama3.2"};

// Lists the models in the form of whichever service asks.
Reply models_reply(const ReceivedRequest& request) {
    // Told apart by a header that the Messages API requires, not by the path; the tests check the
    // paths themselves.
    if (request.header("anthropic-version")) {
        return {{http_response(200, "application/json", messages_models_body(MESSAGES_MODELS))}};
    }
    return {{http_response(200, "application/json", chat_models_body(CHAT_MODELS))}};
}

class WritingService : public ScreenTest {
protected:
    // Declared before base_url, which asks the running server for its address.
    LoopbackServer server{models_reply, 0};
    ScopedEnv base_url{"ANTHROPIC_BASE_URL", server.base_url()};
    // Given no value, so that one set outside the test cannot override the models picked here.
    ScopedEnv model{"PENWRIGHT_MODEL", std::nullopt};
    ScopedEnv openai_key{"OPENAI_API_KEY", "sk-local"};

    void SetUp() override {
        // The base fixture's members are built before this class's, so its first state was made
        // without these variables; it has to be made again before the set-up goes on.
        restart();
        ScreenTest::SetUp();
    }
    void open_tab() {
        open(Screen::Settings);
        click("Writing service");
        ui.frame();
    }
    // Frames until the list has come, as the window draws them while it waits.
    void until_listed() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        // Runs a frame before it first looks at the flag. After ten seconds it gives up without
        // failing, and the caller's own checks then report what is missing.
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
            ui.frame();
        } while (s.service.models.loading && std::chrono::steady_clock::now() < until);
        // One more frame, so that the screen is drawn with the finished list.
        ui.frame();
    }
    std::string settings_text() const { return read_bytes(data_folder() / "settings.json"); }
};

TEST_F(WritingService, ListsTheModelsWithTheDefaultChosenAndKeepsAPick) {
    open_tab();
    until_listed();
    EXPECT_TRUE(ui.shows("The service offers 3 models.")) << ui.screen_text();
    EXPECT_TRUE(ui.shows("From ANTHROPIC_BASE_URL: " + server.base_url())) << ui.screen_text();
    EXPECT_TRUE(ui.shows("nothing you write leaves this machine")) << ui.screen_text();
    // The default is what the closed box shows, so this click opens the list and also proves which
    // model was chosen without a pick.
    click("claude-haiku-4-5");
    ui.frame();
    click("claude-opus-4-1");
    ui.frame();
    EXPECT_EQ(exchange_config(s.service).model, "claude-opus-4-1");
    EXPECT_NE(settings_text().find("\"model\": \"claude-opus-4-1\""), std::string::npos) << settings_text();
    EXPECT_EQ(settings_text().find("test-key"), std::string::npos) << "the key stays out of the file";
    restart();
    EXPECT_EQ(exchange_config(s.service).model, "claude-opus-4-1");
    // Counted after the pick and the restart: neither of them asks for the list again.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().target, "/v1/models?limit=1000");
}

TEST_F(WritingService, ARememberedModelNoLongerOfferedIsShownAsSuch) {
    Settings settings;
    settings.model = "claude-2.1";
    // Written before restart(), which is when the state reads it.
    ASSERT_TRUE(save_settings(settings));
    restart();
    open_tab();
    until_listed();
    EXPECT_TRUE(ui.shows("claude-2.1 (no longer offered)")) << ui.screen_text();
    EXPECT_EQ(exchange_config(s.service).model, "claude-2.1") << "still asked for until another is chosen";
}

TEST_F(WritingService, PenwrightModelWinsAndSaysSo) {
    // Replaces the fixture's empty setting for this test only, and needs the restart below to take
    // effect.
    const ScopedEnv from_environment{"PENWRIGHT_MODEL", "claude-sonnet-4-5"};
    restart();
    open_tab();
    // No wait for the list here: the name comes from the environment and not from what the service
    // offers.
    EXPECT_TRUE(ui.shows("From PENWRIGHT_MODEL: claude-sonnet-4-5")) << ui.screen_text();
    EXPECT_EQ(exchange_config(s.service).model, "claude-sonnet-4-5");
}

TEST_F(WritingService, AnOpenAiCompatibleServiceOnThisComputer) {
    open_tab();
    until_listed();
    click("Anthropic Messages API");
    ui.frame();
    click("OpenAI-compatible");
    ui.frame();
    EXPECT_EQ(exchange_config(s.service).service, ServiceKind::OpenAiCompatible);
    // The key changes along with the service and now comes from OPENAI_API_KEY.
    EXPECT_EQ(s.service.api_key, "sk-local");
    EXPECT_EQ(exchange_config(s.service).base_url, "") << "ANTHROPIC_BASE_URL is the other service's";

    // While the address is empty its box shows this example, which serves to find the box and give
    // it the focus; what is typed becomes the address, and Enter has its models listed.
    ui.click(shown("http://127.0.0.1:8080/v1").box.centre());
    ui.type(server.base_url() + "/v1");
    ui.press(ImGuiKey_Enter);
    until_listed();
    EXPECT_EQ(exchange_config(s.service).base_url, server.base_url() + "/v1");
    EXPECT_TRUE(ui.shows("The service offers 2 models.")) << ui.screen_text();
    EXPECT_TRUE(ui.shows("nothing you write leaves this machine")) << ui.screen_text();
    // This service has no default model, so the closed box shows this prompt instead of a name.
    click("Choose a model");
    ui.frame();
    click("llama3.2");
    ui.frame();
    EXPECT_EQ(exchange_config(s.service).model, "llama3.2");

    const std::string file = settings_text();
    for (const char* member : {"\"service\": \"openai_compatible\"", "\"model\": \"llama3.2\""}) {
        EXPECT_NE(file.find(member), std::string::npos) << member << " in " << file;
    }
    EXPECT_NE(file.find("\"base_url\": \"" + server.base_url() + "/v1\""), std::string::npos) << file;
    EXPECT_EQ(file.find("sk-local"), std::string::npos) << "the key stays out of the file";
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The server also holds the earlier request in the Messages form, so the last one is examined.
    // Its path is the typed address, which ends in /v1, followed by /models.
    EXPECT_EQ(requests.back().target, "/v1/models");
    EXPECT_EQ(requests.back().header("authorization"), "Bearer sk-local");
}

// An address and a model belong to their service: going to another service and
// back brings them back, in Settings and in the first-start key step alike, and
// after a restart.
TEST_F(WritingService, EachServiceGetsItsOwnAddressAndModelBackWhereverItIsChosen) {
    open_tab();
    until_listed();
    click("claude-haiku-4-5");
    ui.frame();
    click("claude-opus-4-1");
    ui.frame();
    click("Anthropic Messages API");
    ui.frame();
    click("OpenAI-compatible");
    ui.frame();
    EXPECT_EQ(s.service.settings.model, "") << "the other service's model stays with it";
    ui.click(shown("http://127.0.0.1:8080/v1").box.centre());
    ui.type(server.base_url() + "/v1");
    ui.press(ImGuiKey_Enter);
    until_listed();
    click("Choose a model");
    ui.frame();
    click("llama3.2");
    ui.frame();

    // Back to the first service, to see that its pick returns without being made again.
    click("OpenAI-compatible");
    ui.frame();
    click("Anthropic Messages API");
    ui.frame();
    EXPECT_EQ(s.service.settings.model, "claude-opus-4-1");
    // Stays empty because the address in use comes from ANTHROPIC_BASE_URL; a value from the
    // environment is not taken over into the settings.
    EXPECT_EQ(s.service.settings.base_url, "");

    restart();
    // After the restart both pairs can only come from settings.json, and this screen must restore
    // them just as the tab does.
    open(Screen::KeySetup);
    ui.frame();
    click("Anthropic Messages API");
    ui.frame();
    click("OpenAI-compatible");
    ui.frame();
    EXPECT_EQ(exchange_config(s.service).base_url, server.base_url() + "/v1");
    EXPECT_EQ(exchange_config(s.service).model, "llama3.2");
    // Ends on the Messages API, so that the last restart has a known service and model to bring
    // back.
    click("OpenAI-compatible");
    ui.frame();
    click("Anthropic Messages API");
    ui.frame();
    EXPECT_EQ(exchange_config(s.service).model, "claude-opus-4-1");
    restart();
    EXPECT_EQ(s.service.settings.service, ServiceKind::AnthropicMessages);
    EXPECT_EQ(s.service.settings.model, "claude-opus-4-1");
}

// The list of models is taken by the frame, wherever the user has gone while the
// service answered.
TEST_F(WritingService, AListThatArrivesAfterLeavingSettingsIsTakenAllTheSame) {
    open_tab();
    // If the list were already in, leaving the tab would prove nothing.
    ASSERT_TRUE(s.service.models.loading);
    open(Screen::Main);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    // Only the main screen is drawn from here on, so nothing in the tab can be what takes the
    // list.
    while (s.service.models.loading && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
        ui.frame();
    }
    // Tells a list that arrived from a loop that ran out of time.
    EXPECT_FALSE(s.service.models.loading);
    EXPECT_EQ(s.service.models.ids, MESSAGES_MODELS);
}

}  // namespace
}  // namespace penwright::testing
