// The stop socket between two ends: the instance's end polled as the window polls
// it, `penwright --stop` on another thread, in another process of another user,
// and as the real binary.
#include "app/desktop/stop_socket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_environment.hpp"

namespace penwright {
namespace {

using namespace std::chrono_literals;

class StopSocketTest : public ::testing::Test {
protected:
    testing::ScratchFolder runtime;
    testing::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::filesystem::path path = runtime.path() / "penwright-stop.sock";

    // request_stop on its own thread while the instance's end is polled as the
    // window would poll it, `running` saying whether a run is under way.
    std::expected<StopOutcome, std::string> ask(StopSocket& socket, bool running, bool* taken = nullptr) {
        auto asked = std::async(std::launch::async, [this] { return request_stop(path); });
        bool took = false;
        while (asked.wait_for(5ms) != std::future_status::ready) took = socket.take_requests(running) || took;
        if (taken != nullptr) *taken = took;
        return asked.get();
    }
};

TEST_F(StopSocketTest, LivesInTheRuntimeFolderForTheUserAlone) {
    const auto where = stop_socket_path();
    ASSERT_TRUE(where.has_value()) << where.error();
    EXPECT_EQ(*where, path);
    auto socket = StopSocket::listen(*where);
    ASSERT_TRUE(socket.has_value()) << socket.error();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(StopSocketTest, NoRuntimeFolderNoSocket) {
    testing::ScopedEnv unset{"XDG_RUNTIME_DIR", std::nullopt};
    EXPECT_FALSE(stop_socket_path().has_value());
}

TEST_F(StopSocketTest, AnswersWhetherItStoppedARun) {
    auto socket = StopSocket::listen(path);
    ASSERT_TRUE(socket.has_value()) << socket.error();
    bool taken = false;
    EXPECT_EQ(ask(*socket, true, &taken), StopOutcome::Stopped);
    EXPECT_TRUE(taken);
    EXPECT_EQ(ask(*socket, false, &taken), StopOutcome::NothingRan);
    EXPECT_TRUE(taken);
    // Nothing is left waiting to stop the next run.
    EXPECT_FALSE(socket->take_requests(true));
}

TEST_F(StopSocketTest, WithoutAnInstanceSaysSoAndLeavesNoFile) {
    {
        auto socket = StopSocket::listen(path);
        ASSERT_TRUE(socket.has_value());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto outcome = request_stop(path);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "Penwright is not running.");
}

TEST_F(StopSocketTest, ReplacesAStaleSocketButNotALiveOne) {
    // A socket file that nobody listens on any more, as a crash leaves it.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    EXPECT_FALSE(request_stop(path).has_value());
    auto first = StopSocket::listen(path);
    ASSERT_TRUE(first.has_value()) << first.error();
    const auto second = StopSocket::listen(path);
    EXPECT_FALSE(second.has_value());
    // The first still answers.
    EXPECT_EQ(ask(*first, true), StopOutcome::Stopped);
}

TEST_F(StopSocketTest, IgnoresAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto socket = StopSocket::listen(path);
    ASSERT_TRUE(socket.has_value());
    // Root may connect whatever the mode; the user id check still turns it away
    // once the peer is somebody else.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        const auto outcome = request_stop(path);
        ::_exit(outcome.has_value() ? 1 : 0);
    }
    int status = 0;
    bool taken = false;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        taken = socket->take_requests(true) || taken;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's request was taken (1) or could not be made (3)";
    EXPECT_FALSE(taken);
}

TEST_F(StopSocketTest, TheProgramsStopOption) {
    const std::string command = "\"" PENWRIGHT_PATH "\" --stop 2>&1";
    // No instance: it says so and fails.
    {
        FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        char line[256] = {};
        const bool read = std::fgets(line, sizeof(line), out) != nullptr;
        const int status = ::pclose(out);
        EXPECT_TRUE(read);
        EXPECT_STREQ(line, "Penwright is not running.\n");
        EXPECT_NE(WEXITSTATUS(status), 0);
    }
    // An instance in a run: stopped, and it succeeds.
    auto socket = StopSocket::listen(path);
    ASSERT_TRUE(socket.has_value());
    auto asked = std::async(std::launch::async, [&command] {
        FILE* out = ::popen(command.c_str(), "r");
        char line[256] = {};
        if (out == nullptr) return std::string("popen failed");
        const bool read = std::fgets(line, sizeof(line), out) != nullptr;
        const int status = ::pclose(out);
        return std::string(read ? line : "") + "exit " + std::to_string(WEXITSTATUS(status));
    });
    bool taken = false;
    while (asked.wait_for(5ms) != std::future_status::ready) taken = socket->take_requests(true) || taken;
    EXPECT_EQ(asked.get(), "Stopped the run.\nexit 0");
    EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace penwright
