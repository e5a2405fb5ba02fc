// The API key in Settings and in the first start's key step, clicked through as
// a user would. The Keyring cases run against a Secret Service of their own
// (tests/with-keyring); the others where no Secret Service answers.

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/screens/api_key_rows.hpp"
#include "app/service/api_key_actions.hpp"
#include "app/service/api_key_source.hpp"
#include "log_capture.hpp"
#include "profile/api_key_store.hpp"
#include "screen_fixture.hpp"
#include "standin_api_server/chat_replies.hpp"
#include "standin_api_server/loopback_server.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace penwright::testing {
namespace {

constexpr const char* KEY = "sk-ant-api03-Zr8vW1pLqT-f3Qa";
constexpr const char* KEY_HINT = "Paste your key here";
constexpr const char* FILE_BUTTON = "Keep it in a file only you can read";

// The program started with no key in the environment, on a desktop whose Secret
// Service is the one on DBUS_SESSION_BUS_ADDRESS, or none.
class KeyRowsTest : public ScreenTest {
protected:
    ScopedEnv no_key{"ANTHROPIC_API_KEY", std::nullopt};
    ScopedEnv no_other_key{"OPENAI_API_KEY", std::nullopt};
    // The model list asked for once a key is known goes nowhere.
    ScopedEnv nowhere{"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"};
    ScopedLogCapture log;

    void SetUp() override {
        ScreenTest::SetUp();
        restart();
    }

    // A new start, once the key kept in the keyring or its file has been looked for.
    void restart() {
        ScreenTest::restart();
        settle();
    }

    // Frames until the keyring call under way has answered.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        // A key the keyring brings asks for the list of models again, which moves
        // the rows when it comes: the next click waits for that too.
        while ((s.service.key.keyring_call || s.service.models.loading) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
            ui.frame();
        }
        ASSERT_FALSE(s.service.key.keyring_call) << "the keyring did not answer";
        ui.frame();
    }

    // Settings' writing service tab, scrolled down to the key rows.
    void open_settings() {
        open(Screen::Settings);
        ui.frame();  // a tab bar lays its tabs out in its first frame
        click("Writing service");
        // The list of models asked for with a known key moves the rows when it comes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (s.service.models.loading && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
            ui.frame();
        }
        scroll_down();
    }
    void scroll_down() {
        ui.move_mouse({WINDOW_SIZE / 2.0f, WINDOW_SIZE / 2.0f});
        ui.io().MouseWheel = -30.0f;
        ui.frames(2);
    }

    // Whether the screen shows `text`, wherever its lines were broken.
    bool shows_wrapped(std::string text) const {
        std::string shown_text = ui.screen_text();
        std::erase_if(shown_text, [](char c) { return c == ' ' || c == '\n'; });
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return shown_text.find(text) != std::string::npos;
    }

    // A paste into the masked field, as Ctrl+V brings it.
    void paste_key(const std::string& pasted) {
        click(KEY_HINT);
        ImGui::SetClipboardText(("  " + pasted + "\n").c_str());
        ui.press(ImGuiKey_V, /*ctrl=*/true);
        ImGui::SetClipboardText("");
        ui.frame();
    }

    // The key shows nowhere: not on screen, in no log record, in no file of the
    // data folder but `allowed`.
    void expect_key_hidden(const std::string& secret, const std::filesystem::path& allowed = {}) {
        ui.frame();
        EXPECT_EQ(ui.screen_text().find(secret), std::string::npos) << ui.screen_text();
        for (const std::string& record : log.records()) EXPECT_EQ(record.find(secret), std::string::npos) << record;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
            if (!entry.is_regular_file() || entry.path() == allowed) continue;
            EXPECT_EQ(read_bytes(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }

    std::filesystem::path key_file() const { return data_folder() / "api-key.anthropic.secret"; }
};

class KeyRowsWithoutKeyring : public KeyRowsTest {};

TEST_F(KeyRowsWithoutKeyring, SaySoAndKeepTheKeyInAFileOnlyWhenAsked) {
    open_settings();
    EXPECT_TRUE(ui.shows("No API key is saved yet.")) << ui.screen_text();
    EXPECT_TRUE(ui.shows("No keyring (Secret Service) answers on this desktop, so the key cannot be kept there."))
        << ui.screen_text();
    const DrawnText* notice = ui.find_containing("No keyring (Secret Service) answers");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->colour, colour_u32(AMBER));
    // Where the file would go; a long path wraps anywhere.
    EXPECT_TRUE(shows_wrapped("The file: " + key_file().string())) << ui.screen_text();

    paste_key(KEY);
    EXPECT_EQ(s.service.key.entry, std::string{"  "} + KEY) << "one line of the paste";
    EXPECT_EQ(ui.screen_text().find("Zr8v"), std::string::npos) << "the field is masked";
    click("Save");
    settle();
    EXPECT_TRUE(s.service.api_key.empty());
    EXPECT_FALSE(std::filesystem::exists(key_file())) << "no file without the user's word";
    EXPECT_TRUE(ui.shows("No keyring is running in this session.")) << ui.screen_text();

    click(FILE_BUTTON);
    scroll_down();
    EXPECT_EQ(s.service.api_key, KEY);
    struct stat st {};
    ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_bytes(key_file()), KEY);
    EXPECT_TRUE(shows_wrapped("Your key \u2026f3Qa is kept in a file only you can read: " + key_file().string()))
        << ui.screen_text();
    EXPECT_EQ(ui.find(FILE_BUTTON), nullptr);
    expect_key_hidden(KEY, key_file());

    restart();
    EXPECT_EQ(s.service.api_key, KEY) << "the file is read at start";
    EXPECT_EQ(s.service.key.source, KeySource::File);

    open_settings();
    click("Remove");
    settle();
    EXPECT_TRUE(s.service.api_key.empty());
    EXPECT_FALSE(std::filesystem::exists(key_file()));
    EXPECT_TRUE(ui.shows("No API key is saved yet.")) << ui.screen_text();
}

// A session with no bus at all (a plain X session, a remote X login): no bus
// variable, and no dbus-launch to start one with. The same as a bus without a
// keyring: said in words, never the system's, and the file offered.
class KeyRowsWithoutABus : public KeyRowsTest {
protected:
    ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    ScopedEnv no_runtime_bus{"XDG_RUNTIME_DIR", temp.path().string()};
    ScopedEnv no_dbus_launch{"PATH", (temp.path() / "no-programs").string()};
};

TEST_F(KeyRowsWithoutABus, SaveSaysSoAndOffersTheFile) {
    open_settings();
    EXPECT_TRUE(ui.shows("No keyring (Secret Service) answers on this desktop, so the key cannot be kept there."))
        << ui.screen_text();
    paste_key(KEY);
    click("Save");
    settle();
    EXPECT_TRUE(ui.shows("No keyring is running in this session.")) << ui.screen_text();
    EXPECT_EQ(ui.screen_text().find("dbus"), std::string::npos) << ui.screen_text();
    click(FILE_BUTTON);
    EXPECT_EQ(s.service.api_key, KEY);
    EXPECT_EQ(read_bytes(key_file()), KEY);
}

TEST_F(KeyRowsWithoutKeyring, EnvironmentVariableWinsOverTheFile) {
    ASSERT_TRUE(save_key_file("anthropic", KEY).has_value());
    const ScopedEnv from_env{"ANTHROPIC_API_KEY", "sk-from-the-environment"};
    restart();
    open_settings();
    EXPECT_EQ(s.service.api_key, "sk-from-the-environment");
    EXPECT_TRUE(ui.shows("Using the key from the environment variable ANTHROPIC_API_KEY.")) << ui.screen_text();
    expect_key_hidden("sk-from-the-environment");
}

// Check asks the service for its models with the pasted key, before any Save,
// and says what came back; the pasted key stays where it was, unsaved.
TEST_F(KeyRowsWithoutKeyring, CheckTriesThePastedKeyOnTheService) {
    const struct {
        const char* name;
        Reply reply;
        std::string says;
        ImVec4 colour;
    } cases[] = {
        {"works",
         {{http_response(200, "application/json", messages_models_body({"claude-haiku-4-5", "claude-sonnet-4-5"}))}},
         "The key works: 2 models.",
         GREEN},
        {"refused",
         {{error_response(401, "authentication_error", "invalid x-api-key")}},
         "Claude API error: invalid x-api-key. Check the API key in Settings.",
         RED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server{{c.reply}};
        const ScopedEnv base_url{"ANTHROPIC_BASE_URL", server.base_url()};
        restart();
        open_settings();
        paste_key(KEY);
        click("Check");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (s.service.key.checking && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
            ui.frame();
        }
        scroll_down();
        EXPECT_TRUE(ui.shows(c.says)) << ui.screen_text();
        const DrawnText* said = ui.find_containing(c.says.substr(0, 20));
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->colour, colour_u32(c.colour));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
        EXPECT_EQ(server.requests()[0].header("x-api-key"), std::optional<std::string>{KEY}) << "without the blanks";
        EXPECT_TRUE(s.service.api_key.empty()) << "a check saves nothing";
        if (c.says.starts_with("The key works")) {
            EXPECT_EQ(s.service.models.ids, (std::vector<std::string>{"claude-haiku-4-5", "claude-sonnet-4-5"}))
                << "the list fills the model choice";
        }
        expect_key_hidden(KEY);
    }
}

// The step between the profile and the usage notes of a first start.
TEST_F(KeyRowsWithoutKeyring, FirstStartAsksForTheKeyAndCanBeSkipped) {
    open(Screen::ProfileSetup);
    click("Save and Continue");
    ASSERT_EQ(s.flow.screen, Screen::KeySetup);
    ui.frame();
    EXPECT_TRUE(ui.shows("Connect Penwright to a writing service")) << ui.screen_text();
    EXPECT_NE(ui.find("Anthropic Messages API"), nullptr);
    for (const char* button : {"Save", "Check", "Remove", "Skip for now"})
        EXPECT_NE(ui.find(button), nullptr) << button;
    EXPECT_EQ(ui.find("Continue"), nullptr);

    // The other service, whose key comes from its own variable.
    const ScopedEnv other{"OPENAI_API_KEY", "sk-local-server"};
    click("Anthropic Messages API");
    ui.frame();
    click("OpenAI-compatible");
    EXPECT_EQ(exchange_config(s.service).service, ServiceKind::OpenAiCompatible);
    EXPECT_EQ(s.service.api_key, "sk-local-server");
    ui.frame();
    EXPECT_TRUE(ui.shows("Using the key from the environment variable OPENAI_API_KEY.")) << ui.screen_text();
    click("Continue");
    EXPECT_EQ(s.flow.screen, Screen::HowToUse);

    s.flow.screen = Screen::KeySetup;
    const ScopedEnv none{"OPENAI_API_KEY", std::nullopt};
    load_api_key(s.service);
    settle();
    click("Skip for now");
    EXPECT_EQ(s.flow.screen, Screen::HowToUse);
}

TEST_F(KeyRowsWithoutKeyring, FirstStartWithAKeyGoesStraightOn) {
    const ScopedEnv from_env{"ANTHROPIC_API_KEY", "sk-from-the-environment"};
    restart();
    open(Screen::ProfileSetup);
    click("Save and Continue");
    EXPECT_EQ(s.flow.screen, Screen::HowToUse);
}

class KeyRowsWithKeyring : public KeyRowsTest {
protected:
    ScopedEnv bus_of_the_test{"DBUS_SESSION_BUS_ADDRESS", std::getenv("PENWRIGHT_TEST_BUS")};

    void SetUp() override {
        ASSERT_NE(std::getenv("PENWRIGHT_TEST_BUS"), nullptr) << "run through tests/with-keyring";
        KeyRowsTest::SetUp();
    }
    void TearDown() override { ASSERT_TRUE(remove_keyring_key("anthropic").has_value()); }
};

TEST_F(KeyRowsWithKeyring, SavedKeyShowsOnlyItsEndAndComesBackAtTheNextStart) {
    open_settings();
    EXPECT_TRUE(ui.shows("No API key is saved yet.")) << ui.screen_text();
    EXPECT_EQ(ui.find(FILE_BUTTON), nullptr) << "a keyring answers";

    paste_key(KEY);
    click("Save");
    settle();
    EXPECT_EQ(s.service.api_key, KEY);
    EXPECT_TRUE(s.service.key.entry.empty());
    EXPECT_EQ(read_keyring_key("anthropic").value_or(std::nullopt), std::optional<std::string>{KEY});
    scroll_down();
    EXPECT_TRUE(ui.shows("Your key \u2026f3Qa is kept in the system's keyring.")) << ui.screen_text();
    EXPECT_EQ(shown("Saved in the system's keyring.").colour, colour_u32(GREEN));
    EXPECT_TRUE(ui.shows(KEY_HINT)) << "the field is empty again";
    expect_key_hidden(KEY);
    EXPECT_FALSE(std::filesystem::exists(key_file()));

    restart();
    EXPECT_EQ(s.service.api_key, KEY);
    EXPECT_EQ(s.service.key.source, KeySource::Keyring);

    open_settings();
    click("Remove");
    settle();
    EXPECT_TRUE(s.service.api_key.empty());
    restart();
    EXPECT_TRUE(s.service.api_key.empty());
    EXPECT_EQ(s.service.key.source, KeySource::Nowhere);
}

TEST_F(KeyRowsWithKeyring, KeyringWinsOverAnOldFileAndSavingThereRemovesTheFile) {
    ASSERT_TRUE(save_key_file("anthropic", "sk-an-old-key-in-the-file").has_value());
    ASSERT_TRUE(save_keyring_key("anthropic", KEY).has_value());
    restart();
    EXPECT_EQ(s.service.api_key, KEY);

    open_settings();
    paste_key("sk-a-new-key-0000");
    click("Save");
    settle();
    EXPECT_EQ(s.service.api_key, "sk-a-new-key-0000");
    EXPECT_FALSE(std::filesystem::exists(key_file())) << "the file's key would come back without the keyring";
    expect_key_hidden("sk-a-new-key-0000");
}

// A keyring that answers only once the test lets it, as a locked one answers once
// the user has typed its password into the desktop's prompt. It keeps its keys
// in memory.
class GatedKeyring {
public:
    Keyring keyring() const {
        Keyring k;
        k.read = [g = gate_](std::string_view service) -> KeyringResult<std::optional<std::string>> {
            const auto lock = g->wait();
            const auto found = g->keys.find(std::string{service});
            if (found == g->keys.end()) return std::nullopt;
            return found->second;
        };
        k.save = [g = gate_](std::string_view service, std::string_view key) -> KeyringResult<void> {
            const auto lock = g->wait();
            g->keys[std::string{service}] = key;
            return {};
        };
        k.remove = [g = gate_](std::string_view service) -> KeyringResult<void> {
            const auto lock = g->wait();
            g->keys.erase(std::string{service});
            return {};
        };
        return k;
    }

    void set_open(bool open) {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = open;
        }
        gate_->opened.notify_all();
    }
    // As another program would, without waiting for the gate.
    void store(const std::string& service, const std::string& key) {
        std::lock_guard lock(gate_->mutex);
        gate_->keys[service] = key;
    }
    std::optional<std::string> stored(const std::string& service) const {
        std::lock_guard lock(gate_->mutex);
        const auto found = gate_->keys.find(service);
        return found == gate_->keys.end() ? std::nullopt : std::optional{found->second};
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::map<std::string, std::string> keys;

        // Never longer than a test may take.
        std::unique_lock<std::mutex> wait() {
            std::unique_lock lock(mutex);
            opened.wait_for(lock, std::chrono::seconds{20}, [this] { return open; });
            return lock;
        }
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

class KeyRowsWithSlowKeyring : public KeyRowsTest {
protected:
    GatedKeyring gated;

    void SetUp() override {
        KeyRowsTest::SetUp();
        s.service.key.keyring = gated.keyring();
    }

    // Runs `act` and then frames while the keyring holds its answer back: the
    // window goes on drawing, says what it waits for, and takes no other Save or
    // Remove meanwhile. Then the keyring answers.
    void while_keyring_waits(const std::function<void()>& act, const char* waiting_line) {
        const auto began = std::chrono::steady_clock::now();
        act();
        ui.frames(30);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds{3}) << "frames waited for the keyring";
        ASSERT_TRUE(s.service.key.keyring_call) << "the keyring answered through a closed gate";
        EXPECT_TRUE(ui.shows(waiting_line)) << ui.screen_text();
        EXPECT_EQ(shown("Save").colour, dimmed_text_colour()) << waiting_line;
        EXPECT_EQ(shown("Remove").colour, dimmed_text_colour()) << waiting_line;
        gated.set_open(true);
        settle();
        gated.set_open(false);
    }
};

TEST_F(KeyRowsWithSlowKeyring, WindowKeepsDrawingWhileTheKeyringWaits) {
    open_settings();
    paste_key(KEY);
    while_keyring_waits([&] { click("Save"); }, "Saving the key...");
    EXPECT_EQ(gated.stored("anthropic"), std::optional<std::string>{KEY});
    EXPECT_EQ(s.service.api_key, KEY);
    scroll_down();
    EXPECT_EQ(shown("Saved in the system's keyring.").colour, colour_u32(GREEN));
    EXPECT_NE(shown("Save").colour, dimmed_text_colour());

    // Looked for again, as when the service is chosen again: the run's key stays
    // until the keyring's comes.
    gated.store("anthropic", "sk-saved-elsewhere-9999");
    while_keyring_waits([&] { load_api_key(s.service); }, "Your key \u2026f3Qa is kept in the system's keyring.");
    EXPECT_EQ(s.service.api_key, "sk-saved-elsewhere-9999");

    scroll_down();
    while_keyring_waits([&] { click("Remove"); }, "Removing the key...");
    EXPECT_EQ(gated.stored("anthropic"), std::nullopt);
    EXPECT_TRUE(s.service.api_key.empty());
    scroll_down();
    EXPECT_TRUE(ui.shows("The key was removed.")) << ui.screen_text();
    expect_key_hidden(KEY);
    expect_key_hidden("sk-saved-elsewhere-9999");
}

// A list of models asked for while the key is looked for goes out once the key
// is known, with it.
TEST_F(KeyRowsWithSlowKeyring, ModelListWaitsForTheKeyBeingLookedFor) {
    const Reply models{{http_response(200, "application/json", messages_models_body({"claude-haiku-4-5"}))}};
    LoopbackServer server{{models}};
    const ScopedEnv base_url{"ANTHROPIC_BASE_URL", server.base_url()};
    gated.store("anthropic", KEY);
    load_api_key(s.service);
    ASSERT_EQ(s.service.key.keyring_call, KeyringCall::Find);
    open(Screen::Settings);
    ui.frame();
    click("Writing service");
    click("Refresh list");
    ui.frames(10);
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    EXPECT_TRUE(server.requests().empty()) << "asked without the key";

    gated.set_open(true);
    settle();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (s.service.models.loading && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
        ui.frame();
    }
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("x-api-key"), std::optional<std::string>{KEY});
    EXPECT_EQ(s.service.models.ids, std::vector<std::string>{"claude-haiku-4-5"});
}

// The window closes while a Save waits for the keyring: nothing waits for the
// worker, and what it brings afterwards goes nowhere.
TEST_F(KeyRowsWithSlowKeyring, ClosingWhileTheKeyringWaitsNeitherHangsNorCrashes) {
    open_settings();
    paste_key(KEY);
    click("Save");
    ASSERT_TRUE(s.service.key.keyring_call);
    const auto began = std::chrono::steady_clock::now();
    s = AppState{};
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds{1});
    gated.set_open(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (!gated.stored("anthropic") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    EXPECT_EQ(gated.stored("anthropic"), std::optional<std::string>{KEY});
    std::this_thread::sleep_for(std::chrono::milliseconds{50});  // the worker's send, into a closed channel
    ui.frames(2);
}

// A service's hint names the environment variable only where the key or the
// model comes from there; otherwise it points at Settings.
TEST(SettingsHints, PointWhereTheKeyAndTheModelCameFrom) {
    const ServiceError key_refused{"Claude API error: invalid x-api-key", ServiceHint::Key};
    const ServiceError chat_key_refused{"Service error: Incorrect API key provided", ServiceHint::Key};
    const ServiceError model_unknown{"Claude API error: model: x", ServiceHint::Model};
    const ServiceError unsendable{
        "The API key holds a line break or another control character, which a request header cannot carry; no "
        "request was sent",
        ServiceHint::Key};
    const ServiceError address_refused{
        "The service's address cannot be used: it must begin with https:// (or http:// for this computer); no "
        "request was sent",
        ServiceHint::Address};
    constexpr ServiceKind MESSAGES = ServiceKind::AnthropicMessages;
    const struct {
        ServiceError error;
        ServiceKind service;
        KeySource source;
        bool model_from_environment;
        std::string shown;
        bool address_from_environment = false;
    } cases[] = {
        {key_refused, MESSAGES, KeySource::Environment, false,
         "Claude API error: invalid x-api-key. Check the key in ANTHROPIC_API_KEY."},
        {key_refused, MESSAGES, KeySource::Keyring, false,
         "Claude API error: invalid x-api-key. Check the API key in Settings."},
        {key_refused, MESSAGES, KeySource::Nowhere, true,
         "Claude API error: invalid x-api-key. Check the API key in Settings."},
        {chat_key_refused, ServiceKind::OpenAiCompatible, KeySource::Environment, false,
         "Service error: Incorrect API key provided. Check the key in OPENAI_API_KEY."},
        {chat_key_refused, ServiceKind::OpenAiCompatible, KeySource::File, false,
         "Service error: Incorrect API key provided. Check the API key in Settings."},
        {model_unknown, MESSAGES, KeySource::Environment, true,
         "Claude API error: model: x. Check the model name in PENWRIGHT_MODEL."},
        {model_unknown, MESSAGES, KeySource::Keyring, false,
         "Claude API error: model: x. Check the model in Settings."},
        // A key from the keyring that cannot be sent is never blamed on ANTHROPIC_API_KEY.
        {unsendable, MESSAGES, KeySource::Keyring, false, unsendable.message + ". Check the API key in Settings."},
        {unsendable, MESSAGES, KeySource::Environment, false,
         unsendable.message + ". Check the key in ANTHROPIC_API_KEY."},
        {ServiceError{"Typing stopped."}, MESSAGES, KeySource::Keyring, false, "Typing stopped."},
        {address_refused, MESSAGES, KeySource::Keyring, false,
         address_refused.message + ". Check the address in Settings."},
        {address_refused, MESSAGES, KeySource::Keyring, false, address_refused.message + ". Check ANTHROPIC_BASE_URL.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message);
        EXPECT_EQ(error_with_hint(c.error, c.service, {c.source, c.model_from_environment, c.address_from_environment}),
                  c.shown);
    }
}

}  // namespace
}  // namespace penwright::testing
