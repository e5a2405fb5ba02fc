#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generation/generate_text.hpp"
#include "generation/system_prompt.hpp"

extern char** environ;

namespace penwright {
namespace {

// The stand-in server program, started as the README and the end-to-end tests start it.
class StandinServer {
public:
    explicit StandinServer(std::vector<std::string> args) {
        args.insert(args.begin(), STANDIN_API_SERVER);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stdout_ = ::fdopen(out[0], "r");
        char line[64] = {};
        if (stdout_ != nullptr && std::fgets(line, sizeof line, stdout_) != nullptr) first_line_ = line;
    }
    ~StandinServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ != nullptr) std::fclose(stdout_);
    }
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    const std::string& first_line() const { return first_line_; }
    std::string base_url() const {
        return "http://127.0.0.1:" + first_line_.substr(0, first_line_.find('\n'));
    }

private:
    pid_t pid_ = -1;
    std::FILE* stdout_ = nullptr;
    std::string first_line_;
};

GenerationOutcome ask(const std::string& base_url) {
    ApiConfig config;
    config.base_url = base_url;
    return generate_text("any-key", "Write something", DEFAULT_SYSTEM_PROMPT, UserProfile{}, config);
}

TEST(StandinServer, PrintsItsPortAndAnswersWithTheFriendlyText) {
    StandinServer server{{}};
    ASSERT_FALSE(server.first_line().empty());
    EXPECT_EQ(server.first_line().find_first_not_of("0123456789"), server.first_line().size() - 1)
        << "first line is only the port: " << server.first_line();
    const GenerationOutcome outcome = ask(server.base_url());
    ASSERT_TRUE(outcome.is_text()) << outcome.value;
    EXPECT_TRUE(outcome.value.starts_with("Hello from Penwright!")) << outcome.value;
}

TEST(StandinServer, AnswersWithTheTextGivenOnItsCommandLine) {
    StandinServer server{{"--text", "Dear Sam,\n\nThe cake is in the fridge."}};
    EXPECT_EQ(ask(server.base_url()), GenerationOutcome::text("Dear Sam,\n\nThe cake is in the fridge."));
}

TEST(StandinServer, StreamsAFewCharactersAtATimeAtTheGivenRate) {
    // 80 characters at 4 per event and 40 events per second: half a second.
    const std::string text = "Dear Sam,\n" + std::string(70, 'x');
    StandinServer server{{"--text", text, "--rate", "40"}};
    ApiConfig config;
    config.base_url = server.base_url();
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::vector<std::string> pieces;
    Clock::duration first_after{};
    const GenerationEnd end = stream_text({"any-key", "Write something", DEFAULT_SYSTEM_PROMPT, UserProfile{}}, config,
                                          [&](std::string_view piece) {
                                              if (pieces.empty()) first_after = Clock::now() - started;
                                              pieces.emplace_back(piece);
                                          });
    const auto took = Clock::now() - started;
    EXPECT_EQ(end.how, GenerationEnd::How::Complete) << end.error;
    std::string all;
    for (const auto& p : pieces) all += p;
    EXPECT_EQ(all, text);
    EXPECT_GT(pieces.size(), 10u);
    EXPECT_LT(first_after, std::chrono::milliseconds(250));
    EXPECT_GE(took, std::chrono::milliseconds(450));
}

TEST(StandinServer, ListensOnTheGivenPort) {
    const StandinServer probe{{}};  // a free port, found by the server itself
    const std::string port = probe.first_line().substr(0, probe.first_line().find('\n'));
    ASSERT_FALSE(port.empty());
    {
        // The same port cannot be taken twice: the second server must say so and stop.
        StandinServer second{{"--port", port}};
        EXPECT_TRUE(second.first_line().empty());
    }
    EXPECT_TRUE(ask(probe.base_url()).is_text());
}

}  // namespace
}  // namespace penwright
