// The portal client against a stand-in portal on a private session bus
// (fake_portal.py, run by dbus-run-session): what goes over the bus for each
// version, the restore token, a refusal, and STOP while the desktop asks. The
// real GNOME portal is tested by tests/with-gnome.
#include "typing/portal/portal_session.hpp"

#include <sys/stat.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include "app/run/consent_words.hpp"
#include "fake_portal_client.hpp"
#include "test_environment.hpp"
#include "typing/portal/portal_token.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;

class PortalSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fake_ = testing::FakePortal::start(FAKE_PORTAL);
        // A pid is positive, so zero or the initial -1 counts as a failed start.
        ASSERT_GT(fake_, 0) << "the stand-in portal did not start";
    }
    static void TearDownTestSuite() { testing::FakePortal::stop(fake_); }

    void SetUp() override {
        configure(2, 0);
        take_calls();
    }

    void configure(std::uint32_t version, std::uint32_t start_answer) { portal_.configure(version, start_answer); }
    // Taking also empties the record: a later take holds just the calls made since.
    // "open_sessions" is different, as it tells which sessions are open at that moment.
    nlohmann::json take_calls() { return portal_.take_calls(); }
    // The result is null when no call of that name was recorded, which the tests use to tell "not
    // called" from "called with other options".
    static nlohmann::json call_named(const nlohmann::json& calls, const std::string& method) {
        return testing::FakePortal::call_named(calls, method);
    }

    static inline pid_t fake_ = -1;
    testing::FakePortal portal_;
};

// The stop condition for runs that nobody interrupts: open_portal_session then waits until the
// desktop has answered.
const auto NEVER = [] { return false; };

TEST_F(PortalSessionTest, AsksForAKeyboardThatLastsAndKeepsNoSessionAfterClose) {
    auto grant = open_portal_session("", NEVER);
    ASSERT_TRUE(grant.has_value()) << grant.error().message;
    EXPECT_EQ(grant->restore_token, "token-1");
    ASSERT_TRUE(grant->session->notify_keysym(0x61, true));
    ASSERT_TRUE(grant->session->notify_keysym(0x61, false));
    auto calls = take_calls();
    const auto select = call_named(calls, "SelectDevices");
    ASSERT_FALSE(select.is_null()) << calls.dump();
    EXPECT_EQ(select["options"]["types"], 1);
    EXPECT_EQ(select["options"]["persist_mode"], 2);
    // The key itself must be absent, so even an empty value sent under it would fail here.
    EXPECT_FALSE(select["options"].contains("restore_token"));
    const auto session_path = select["session"];
    EXPECT_EQ(call_named(calls, "Start")["session"], session_path);
    EXPECT_EQ(calls["open_sessions"].size(), 1u);
    const auto key = call_named(calls, "NotifyKeyboardKeysym");
    EXPECT_EQ(key["keysym"], 0x61);
    // Two calls of this name were made, down and then up; state 1 belongs to the press.
    EXPECT_EQ(key["state"], 1);

    grant->session->close();
    // Closing twice is deliberate: the second close must send nothing, and a key after it must
    // return false without reaching the bus. The count of one below covers both.
    grant->session->close();
    EXPECT_FALSE(grant->session->notify_keysym(0x62, true));
    calls = take_calls();
    EXPECT_TRUE(calls["open_sessions"].empty()) << calls.dump();
    EXPECT_EQ(calls["calls"].size(), 1u) << "one Close, no key after it: " << calls.dump();

    // The token comes back next time.
    auto again = open_portal_session("token-1", NEVER);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(call_named(take_calls(), "SelectDevices")["options"]["restore_token"], "token-1");
}

TEST_F(PortalSessionTest, VersionOneGetsNoPersistence) {
    configure(1, 0);
    // A token is passed although version 1 cannot use it, to show that it is dropped rather than
    // sent.
    auto grant = open_portal_session("old-token", NEVER);
    ASSERT_TRUE(grant.has_value()) << grant.error().message;
    EXPECT_EQ(grant->restore_token, "");
    const auto select = call_named(take_calls(), "SelectDevices");
    EXPECT_FALSE(select["options"].contains("persist_mode"));
    EXPECT_FALSE(select["options"].contains("restore_token"));
}

TEST_F(PortalSessionTest, ADeclinedQuestionIsARefusalAndLeavesNoSession) {
    configure(2, 1);
    auto grant = open_portal_session("", NEVER);
    ASSERT_FALSE(grant.has_value());
    EXPECT_EQ(grant.error().kind, GrantFailure::Kind::Refused);
    EXPECT_TRUE(take_calls()["open_sessions"].empty());
}

TEST_F(PortalSessionTest, StopWhileTheDesktopAsksClosesTheQuestion) {
    configure(2, 99);  // the user never answers
    const auto asked = std::chrono::steady_clock::now();
    // With no answer coming, only this condition can end the wait. It turns true once 300 ms have
    // passed since the start, which leaves about 1.7 s of the 2 s limit below for noticing it and
    // closing the request.
    auto grant = open_portal_session("", [asked] { return std::chrono::steady_clock::now() - asked > 300ms; });
    ASSERT_FALSE(grant.has_value());
    EXPECT_EQ(grant.error().kind, GrantFailure::Kind::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    const auto calls = take_calls();
    EXPECT_FALSE(call_named(calls, "Request.Close").is_null()) << calls.dump();
    EXPECT_TRUE(calls["open_sessions"].empty()) << calls.dump();
}

// The program's own use of it: the token kept for the user alone, sent next
// time, and forgotten from the settings.
TEST_F(PortalSessionTest, TheProgramKeepsTheTokenAndForgetsIt) {
    testing::ScratchFolder config;
    // Must be in place before the first ask, so that the token is written to the scratch folder
    // and not to the real configuration of whoever runs the test.
    testing::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    const auto file = config.path() / "Penwright" / "remote-desktop-token";
    const DesktopConsent way = portal_consent(std::make_shared<std::atomic<bool>>(false));
    auto first = way.ask(NEVER);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    first->session->close();
    const std::string kept = read_portal_token(file);
    EXPECT_EQ(kept, first->restore_token);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits with setuid,
    // setgid and sticky, so 0600 means exactly read and write for the owner.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Clears the first ask's SelectDevices, which the lookup after the second ask could otherwise
    // find instead of the new one.
    take_calls();

    auto second = way.ask(NEVER);
    ASSERT_TRUE(second.has_value());
    second->session->close();
    EXPECT_EQ(call_named(take_calls(), "SelectDevices")["options"]["restore_token"], kept);
    EXPECT_EQ(read_portal_token(file), second->restore_token) << "the newest token is kept";

    ASSERT_TRUE(way.forget_permission().has_value());
    EXPECT_FALSE(std::filesystem::exists(file));
    // The same consent object asks again, so this also shows that it holds no copy of the token in
    // memory once the file is gone.
    auto third = way.ask(NEVER);
    ASSERT_TRUE(third.has_value());
    third->session->close();
    EXPECT_FALSE(call_named(take_calls(), "SelectDevices")["options"].contains("restore_token"));
}

}  // namespace
}  // namespace penwright
