#pragma once

// A program started for one test, its standard output read line by line, ended
// with SIGTERM when the test is done.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace penwright::testing {

class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stdout_ = ::fdopen(out[0], "r");
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ != nullptr) std::fclose(stdout_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its output without the line break, or nothing once it ended.
    std::optional<std::string> read_line() {
        if (stdout_ == nullptr) return std::nullopt;
        std::string line;
        for (int c = std::fgetc(stdout_); c != EOF; c = std::fgetc(stdout_)) {
            if (c == '\n') return line;
            line.push_back(static_cast<char>(c));
        }
        return line.empty() ? std::nullopt : std::optional{line};
    }

private:
    pid_t pid_ = -1;
    std::FILE* stdout_ = nullptr;
};

}  // namespace penwright::testing
