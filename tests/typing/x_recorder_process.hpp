#pragma once

// Starts x_recorder (a program beside this header) as a child process and reads
// what it records. Header-only, so the end-to-end test and the benchmark can use it:
//
//   auto rec = RecorderProcess::start(X_RECORDER_PATH);   // focused and ready
//   ASSERT_TRUE(rec) << rec.error();
//   ... inject keystrokes ...
//   auto keys = rec->wait_for_characters(n, 10s);
//   EXPECT_EQ(typed_text(keys), "expected");
//
// Its window has the input focus when start() returns; rec->focus() takes it back
// after something else took it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace penwright::testing {

// One key event as the recording window received it.
struct RecordedKey {
    bool press = false;
    std::uint32_t server_ms = 0;  // the X server's time stamp
    unsigned long keysym = 0;
    bool modifier = false;  // Shift and the like
    std::string text;       // what the window's text lookup gave (presses only)
};

inline constexpr unsigned long RETURN_KEYSYM = 0xff0d;
inline constexpr unsigned long KP_ENTER_KEYSYM = 0xff8d;

// The presses that type something: modifiers left out.
inline std::vector<RecordedKey> character_presses(const std::vector<RecordedKey>& keys) {
    std::vector<RecordedKey> out;
    for (const RecordedKey& k : keys)
        if (k.press && !k.modifier) out.push_back(k);
    return out;
}

// The text a text field would hold after these events: the Return key as a line
// feed, as editors insert it; everything else as its looked-up text.
inline std::string typed_text(const std::vector<RecordedKey>& keys) {
    std::string out;
    for (const RecordedKey& k : character_presses(keys))
        out += (k.keysym == RETURN_KEYSYM || k.keysym == KP_ENTER_KEYSYM) ? std::string("\n") : k.text;
    return out;
}

inline std::optional<RecordedKey> parse_recorded_key(const std::string& line) {
    std::istringstream in(line);
    std::string kind, text_hex;
    RecordedKey k;
    int modifier = 0;
    if (!(in >> kind >> k.server_ms >> std::hex >> k.keysym >> std::dec >> modifier >> text_hex)) return std::nullopt;
    if (kind != "press" && kind != "release") return std::nullopt;
    k.press = kind == "press";
    k.modifier = modifier != 0;
    if (text_hex != "-")
        for (std::size_t i = 0; i + 1 < text_hex.size(); i += 2)
            k.text.push_back(static_cast<char>(std::stoi(text_hex.substr(i, 2), nullptr, 16)));
    return k;
}

class RecorderProcess {
public:
    static std::expected<std::unique_ptr<RecorderProcess>, std::string> start(
        const std::string& program, const std::vector<std::string>& args = {}) {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
        if (pipe2(from_child, O_CLOEXEC) != 0) {
            close(to_child[0]), close(to_child[1]);
            return std::unexpected(std::string("pipe failed"));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        close(from_child[1]);
        if (rc != 0) {
            close(to_child[1]), close(from_child[0]);
            return std::unexpected("cannot start " + program);
        }
        std::unique_ptr<RecorderProcess> p(new RecorderProcess(pid, to_child[1], from_child[0]));
        const auto ready = p->read_line(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        if (!ready || ready->rfind("ready ", 0) != 0)
            return std::unexpected(program + " did not get ready" + (ready ? ": " + *ready : std::string{}));
        p->window_ = std::stoul(ready->substr(6));
        return p;
    }

    RecorderProcess(const RecorderProcess&) = delete;
    RecorderProcess& operator=(const RecorderProcess&) = delete;

    ~RecorderProcess() {
        if (in_ >= 0) close(in_);  // end of input ends the recorder
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20'000);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (out_ >= 0) close(out_);
    }

    unsigned long window() const { return window_; }

    // Gives the recording window the input focus again.
    bool focus() {
        static constexpr char command[] = "focus\n";
        if (write(in_, command, sizeof command - 1) != static_cast<ssize_t>(sizeof command - 1)) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (const auto line = read_line(deadline)) {
            if (*line == "focused") return true;
            if (*line == "not in front") return false;
            take(*line);
        }
        return false;
    }

    // Every event recorded so far, after waiting until `done` holds of them or
    // `timeout` has passed.
    template <class Done>
    const std::vector<RecordedKey>& wait_until(Done done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done(keys_)) {
            const auto line = read_line(deadline);
            if (!line) break;
            take(*line);
        }
        return keys_;
    }

    // Every event recorded so far, after waiting until `count` characters (presses
    // of non-modifier keys) have arrived in all or `timeout` has passed.
    const std::vector<RecordedKey>& wait_for_characters(std::size_t count, std::chrono::milliseconds timeout) {
        return wait_until([count](const auto& keys) { return character_presses(keys).size() >= count; }, timeout);
    }

    // Every event recorded so far, once `count` characters have arrived and every
    // key pressed has been let go again, or `timeout` has passed.
    const std::vector<RecordedKey>& wait_for_released_characters(std::size_t count, std::chrono::milliseconds timeout) {
        return wait_until(
            [count](const std::vector<RecordedKey>& keys) {
                std::size_t down = 0;
                for (const RecordedKey& k : keys) down = k.press ? down + 1 : down - (down > 0);
                return down == 0 && character_presses(keys).size() >= count;
            },
            timeout);
    }

    // Every event that arrives within `quiet`, for checking that nothing more comes.
    const std::vector<RecordedKey>& drain(std::chrono::milliseconds quiet) {
        const auto deadline = std::chrono::steady_clock::now() + quiet;
        while (const auto line = read_line(deadline)) take(*line);
        return keys_;
    }

    // Waits until the recorder's last word on the focus ("focus in" or "focus out",
    // as wl_recorder says them) is that it has it.
    bool wait_for_focus(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto note = notes_.rbegin(); note != notes_.rend(); ++note) {
                if (note->text == "focus in") return true;
                if (note->text == "focus out") break;
            }
            const auto line = read_line(deadline);
            if (!line) return false;
            take(*line);
        }
    }

    // Every event read so far, without waiting.
    const std::vector<RecordedKey>& keys() const { return keys_; }

    // The other lines the recorder printed so far (wl_recorder: "keymap", "focus in", ...),
    // each with the number of key events recorded before it.
    struct Note {
        std::size_t after_keys = 0;
        std::string text;
    };
    const std::vector<Note>& notes() const { return notes_; }

    void clear() { keys_.clear(); }

private:
    RecorderProcess(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}

    void take(const std::string& line) {
        if (auto k = parse_recorded_key(line))
            keys_.push_back(*k);
        else
            notes_.push_back({keys_.size(), line});
    }

    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t got = read(out_, buf, sizeof buf);
            if (got <= 0) return std::nullopt;
            pending_.append(buf, static_cast<std::size_t>(got));
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    unsigned long window_ = 0;
    std::string pending_;
    std::vector<RecordedKey> keys_;
    std::vector<Note> notes_;
};

}  // namespace penwright::testing
