#pragma once

// A program started by a test or a benchmark, with its standard output on a
// pipe; ended with SIGTERM when dropped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace penwright::testing {

class ChildProgram {
public:
    // Runs `args` (found on PATH when the first has no slash) with this process's
    // environment plus `extra_env` ("NAME=value"; these win).
    explicit ChildProgram(std::vector<std::string> args, const std::vector<std::string>& extra_env = {}) {
        std::vector<std::string> env_strings(extra_env);
        for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<char*> argp;
        for (auto& s : args) argp.push_back(s.data());
        argp.push_back(nullptr);

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Standard output until it closes or `timeout` passes.
    std::string output(std::chrono::milliseconds timeout) {
        std::string all;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pollfd fd{out_, POLLIN, 0};
            if (!wait_readable(fd, deadline)) break;
            char buf[4096];
            const ssize_t got = read(out_, buf, sizeof buf);
            if (got <= 0) break;
            all.append(buf, static_cast<std::size_t>(got));
        }
        return all;
    }

    // The next line of standard output without its line break. When no line
    // ends before the output closes or `timeout` passes: what came by then, or
    // nothing when nothing came.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pollfd fd{out_, POLLIN, 0};
            if (!wait_readable(fd, deadline)) break;
            char c = 0;
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            line.push_back(c);
        }
        if (line.empty()) return std::nullopt;
        return line;
    }

    // Exit status once it has ended by itself within `timeout` (128 + the signal
    // when a signal ended it), else nothing.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
        return std::nullopt;
    }

private:
    static bool wait_readable(pollfd& fd, std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 && poll(&fd, 1, static_cast<int>(left.count())) > 0;
    }

    pid_t pid_ = -1;
    int out_ = -1;
};

}  // namespace penwright::testing
