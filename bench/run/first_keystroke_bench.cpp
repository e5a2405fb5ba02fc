// How long the user waits after the countdown for the first keystroke, with the
// stand-in server streaming a 1,500-word answer at 100 tokens per second after an
// immediate response head, into a real X client:
//
//   tests/with-xvfb build/bench/run/first_keystroke_bench
//
// "streamed" is a run as the program makes it (start_generation, then the frame
// pump); "whole answer first" waits for the complete answer before typing starts
// from a whole feed, as runs did before answers were streamed. Both against the
// same server.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/run/run_controller.hpp"
#include "common/log.hpp"
#include "generation/generate_text.hpp"
#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"
#include "x_recorder_process.hpp"

extern char** environ;

namespace {

using namespace penwright;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int WORDS = 1500;
constexpr const char* RATE = "100";
constexpr int ROUNDS = 2;

// An essay as a model writes it: a title, then paragraphs of prose.
std::string essay() {
    const std::vector<std::string> words{
        "the",  "railway", "reached", "our",  "valley", "in",  "spring", "and",   "every", "market",  "day",  "changed",
        "when", "farmers", "could",   "sell", "milk",   "far", "away",   "while", "young", "workers", "left", "for"};
    std::string text = "How the Railway Changed the Valley\n\n";
    for (int i = 0; i < WORDS; ++i) {
        text += words[static_cast<std::size_t>(i * 7) % words.size()];
        text += (i % 90 == 89) ? ".\n\n" : (i % 15 == 14) ? ". " : " ";
    }
    return text;
}

struct Server {
    pid_t pid = -1;
    std::string url;
};

Server start_standin(const std::string& text) {
    int out[2];
    if (::pipe(out) != 0) return {};
    std::vector<std::string> args{STANDIN_API_SERVER, "--rate", RATE, "--text", text};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    Server server;
    if (posix_spawn(&server.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) server.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string port;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') port += c;
    ::close(out[0]);
    server.url = "http://127.0.0.1:" + port;
    return server;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double first_piece = 0;      // the first cleaned text reached the program
    double first_keystroke = 0;  // the recording window got the first key
};

// One run through the run controller, as the window drives it.
Figures streamed_run(const std::string& url, testing::RecorderProcess& recorder) {
    AppState s;
    s.service.api_key = "bench-key";
    s.service.settings.base_url = url;
    s.instructions = "Write an essay of 1,500 words on how the railway changed village life.";
    Figures f;
    const std::size_t keys_before = testing::character_presses(recorder.wait_for_characters(0, 0ms)).size();
    start_countdown(s);
    const Clock::time_point countdown_end = Clock::now();
    start_generation(s);
    while (true) {
        pump_run_messages(s);
        if (f.first_piece == 0 && !s.runs.current->answer.empty()) f.first_piece = ms(Clock::now() - countdown_end);
        if (testing::character_presses(recorder.wait_for_characters(keys_before + 1, 3ms)).size() > keys_before) break;
        if (Clock::now() - countdown_end > 120s) break;
    }
    f.first_keystroke = ms(Clock::now() - countdown_end);
    stop_run(s);
    return f;
}

// The whole answer first, then typing: the earlier way.
Figures whole_answer_run(const std::string& url, testing::RecorderProcess& recorder) {
    ApiConfig config;
    config.base_url = url;
    Figures f;
    const std::size_t keys_before = testing::character_presses(recorder.wait_for_characters(0, 0ms)).size();
    const Clock::time_point countdown_end = Clock::now();
    std::string answer;
    stream_text({"bench-key", "Write an essay.", DEFAULT_SYSTEM_PROMPT, UserProfile{}}, config,
                [&answer](std::string_view piece) { answer += piece; });
    f.first_piece = ms(Clock::now() - countdown_end);
    auto [reports, reports_rx] = make_channel<TypingReport>();
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread typing(run_typing, TypingJob{1, 60, TextFeed::whole(answer)}, reports, stop,
                       system_typing_environment(0, WayIn::SystemKeys));
    while (testing::character_presses(recorder.wait_for_characters(keys_before + 1, 3ms)).size() <= keys_before) {
        if (Clock::now() - countdown_end > 120s) break;
    }
    f.first_keystroke = ms(Clock::now() - countdown_end);
    stop->store(true);
    typing.join();
    return f;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    configure_logging_from_environment();
    auto recorder = testing::RecorderProcess::start(X_RECORDER_PATH);
    if (!recorder) {
        std::fprintf(stderr, "first_keystroke_bench: %s\n", recorder.error().c_str());
        return 1;
    }
    const std::string text = essay();
    const Server server = start_standin(text);
    if (server.pid <= 0) {
        std::fprintf(stderr, "first_keystroke_bench: the stand-in server did not start\n");
        return 1;
    }
    std::printf("answer: %d words, %zu characters, streamed at %s tokens/s (4 characters each)\n", WORDS, text.size(),
                RATE);
    for (int round = 0; round < ROUNDS; ++round) {
        const Figures before = whole_answer_run(server.url, **recorder);
        std::this_thread::sleep_for(300ms);
        const Figures after = streamed_run(server.url, **recorder);
        std::this_thread::sleep_for(300ms);
        std::printf(
            "round %d: whole answer first: answer complete %.0f ms, first keystroke %.0f ms | streamed: "
            "first line %.0f ms, first keystroke %.0f ms (%.0f ms after the first line)\n",
            round + 1, before.first_piece, before.first_keystroke, after.first_piece, after.first_keystroke,
            after.first_keystroke - after.first_piece);
    }
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
    return 0;
}
