// What the real program costs in CPU while it types at 200 words per minute, and
// while it sits idle, with the stand-in server answering and a real X client
// receiving the keystrokes; and whether the typing keeps its pace meanwhile:
//
//   tests/with-xvfb build/bench/run/cpu_while_typing_bench [--chars N] [--program PATH]
//
// --program measures another build of the program (an earlier one, say).
// CPU is the program's user and system time (/proc/<pid>/stat) over a stretch of
// the run with typing only (the first and last characters left out), as a share
// of one core. The GUI thread's wake-ups count its voluntary context switches.
// The pace is the mean time from one keystroke to the next on the X server's
// clock against the mean the pacing functions promise for the same characters:
// the run's own schedule is out of reach in another process, and its random
// factors make the promise exact only on average (the standard error says by how
// much the figure may stray by chance).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_program.hpp"
#include "common/utf8.hpp"
#include "typing/typing_pacing.hpp"
#include "x_recorder_process.hpp"

extern char** environ;

namespace {

using namespace penwright;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint32_t WPM = 200;
constexpr const char* STREAM_RATE = "100";  // tokens per second: the answer is in long before it is typed
// Where "Start Penwright" sits in the 480 x 480 window of a main screen with
// empty instructions (as in the end-to-end test).
constexpr int START_BUTTON_X = 65;
constexpr int START_BUTTON_Y = 249;
// Characters at either end of the run left out of the CPU window: the countdown,
// the generation and the first frames of typing before, the end of the run after.
constexpr std::size_t EDGE = 30;
constexpr auto IDLE_SPAN = 5s;

using Child = penwright::testing::ChildProgram;

std::string run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 20s) {
    Child c(argv, {});
    std::string out = c.pid() > 0 ? c.output(timeout) : std::string{};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Prose with the odd line break and characters off the Xvfb keyboard map.
std::string answer_text(std::size_t chars) {
    const std::string source =
        "Dear team, thank you for the quick reply. The caf\u00e9 on the corner serves the best cr\u00e8me "
        "br\u00fbl\u00e9e in town; it costs 4.50 \u20ac and is worth every cent!\n"
        "We will meet on Monday at 9:30 to review the draft (pages 12-18) and agree on next steps. "
        "Please bring your notes, questions and ideas.\tStra\u00dfe 7, M\u00fcnchen.\n";
    std::vector<char32_t> out;
    while (out.size() < chars)
        for (char32_t c : decode_utf8(source))
            if (out.size() < chars) out.push_back(c);
    // The clean-up trims the answer's ends; keep them plain letters.
    while (!out.empty() && (out.back() == U' ' || out.back() == U'\n' || out.back() == U'\t')) out.back() = U'x';
    return encode_utf8(out);
}

struct ProcessTimes {
    double cpu_seconds = 0;
    long gui_wakeups = 0;  // voluntary context switches of the main thread
};

ProcessTimes process_times(pid_t pid) {
    ProcessTimes t;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = all.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(all.substr(close + 2));
        std::string field;
        // From the state (field 3) on; utime and stime are fields 14 and 15.
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        t.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.gui_wakeups = std::stol(line.substr(24));
    return t;
}

struct Usage {
    double core_percent = 0;
    double wakeups_per_second = 0;
};

Usage usage_between(const ProcessTimes& a, Clock::time_point ta, const ProcessTimes& b, Clock::time_point tb) {
    const double seconds = std::chrono::duration<double>(tb - ta).count();
    return {100.0 * (b.cpu_seconds - a.cpu_seconds) / seconds,
            static_cast<double>(b.gui_wakeups - a.gui_wakeups) / seconds};
}

Usage idle_usage(pid_t pid) {
    const ProcessTimes before = process_times(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(IDLE_SPAN);
    return usage_between(before, start, process_times(pid), Clock::now());
}

// The mean and variance of the time from a character's key-down to the next
// one's, over the random factor the run draws for it (uniform, so a fine even
// grid of factors stands in for the integral).
struct IntervalPromise {
    double mean = 0;
    double variance = 0;
};

IntervalPromise promised_interval(bool held) {
    constexpr int STEPS = 200'000;
    const double base = base_delay_ms(WPM);
    double sum = 0, squares = 0;
    for (int i = 0; i < STEPS; ++i) {
        const double jitter = JITTER_MIN + (JITTER_MAX - JITTER_MIN) * (i + 0.5) / STEPS;
        const double ms = static_cast<double>(character_interval(character_delay_ms(base, jitter), held).count());
        sum += ms;
        squares += ms * ms;
    }
    const double mean = sum / STEPS;
    return {mean, squares / STEPS - mean * mean};
}

// Whether the run types the character through its text path, which holds the key.
bool held(char32_t c) { return c != U' ' && c != U'\n' && c != U'\t'; }

void write_profile(const fs::path& folder) {
    std::ofstream(folder / ".first_run_complete").flush();
    std::ofstream(folder / "penwright_profile.json", std::ios::binary)
        << "{\n  \"first_name\": \"Ada\",\n  \"last_name\": \"Tester\",\n  \"dob\": \"\",\n"
           "  \"gender\": \"Female\",\n  \"writing_style\": \"Short and plain.\",\n"
           "  \"extra_info\": \"Writes to her team.\",\n  \"typing_speed_wpm\": "
        << WPM << "\n}";
}

int bench(std::size_t chars, const std::string& program, const fs::path& root) {
    fs::create_directories(root / "Penwright");
    write_profile(root / "Penwright");
    const std::string text = answer_text(chars);
    const std::vector<char32_t> characters = decode_utf8(text);
    const std::size_t n = characters.size();

    Child server({STANDIN_API_SERVER, "--rate", STREAM_RATE, "--text", text}, {});
    const std::string port = server.read_line(10s).value_or("");
    if (port.empty()) {
        std::fprintf(stderr, "cpu_while_typing_bench: the stand-in server did not start\n");
        return 1;
    }
    Child app({program}, {"XDG_CONFIG_HOME=" + root.string(), "ANTHROPIC_BASE_URL=http://127.0.0.1:" + port,
                          "ANTHROPIC_API_KEY=bench-key"});
    const std::string window = run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Penwright$"});
    if (window.empty()) {
        std::fprintf(stderr, "cpu_while_typing_bench: no Penwright window\n");
        return 1;
    }
    std::this_thread::sleep_for(2s);  // its first frames
    const Usage idle_before = idle_usage(app.pid());

    auto recorder = testing::RecorderProcess::start(X_RECORDER_PATH);  // takes the focus
    if (!recorder) {
        std::fprintf(stderr, "cpu_while_typing_bench: %s\n", recorder.error().c_str());
        return 1;
    }
    std::this_thread::sleep_for(1s);
    run({"xdotool", "mousemove", "--window", window, std::to_string(START_BUTTON_X), std::to_string(START_BUTTON_Y),
         "sleep", "0.2", "click", "1"});
    // The pointer goes where the text goes, as a user's would, and leaves no
    // tooltip open on the window.
    run({"xdotool", "mousemove", "--window", std::to_string((*recorder)->window()), "10", "10"});

    (*recorder)->wait_for_characters(EDGE, 60s);
    const ProcessTimes typing_start = process_times(app.pid());
    const auto typing_start_at = Clock::now();
    (*recorder)->wait_for_characters(n - EDGE, 10min);
    const Usage typing = usage_between(typing_start, typing_start_at, process_times(app.pid()), Clock::now());
    const auto keys = testing::character_presses((*recorder)->wait_for_characters(n, 60s));

    std::this_thread::sleep_for(2s);  // the run's end on screen
    const Usage idle_after = idle_usage(app.pid());

    std::printf("Penwright at %u wpm, %zu characters: text arrived %s\n", WPM, n,
                testing::typed_text(keys) == text ? "exactly" : "WITH ERRORS");
    std::printf("  idle before the run: %.2f %% of a core, %.1f GUI wake-ups/s\n", idle_before.core_percent,
                idle_before.wakeups_per_second);
    std::printf("  while typing (characters %zu to %zu): %.2f %% of a core, %.1f GUI wake-ups/s\n", EDGE, n - EDGE,
                typing.core_percent, typing.wakeups_per_second);
    std::printf("  idle after the run: %.2f %% of a core, %.1f GUI wake-ups/s\n", idle_after.core_percent,
                idle_after.wakeups_per_second);
    if (keys.size() != n) {
        std::fprintf(stderr, "cpu_while_typing_bench: %zu of %zu characters arrived\n", keys.size(), n);
        return 1;
    }

    const IntervalPromise promise_held = promised_interval(true), promise_named = promised_interval(false);
    double promised = 0, variance = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const IntervalPromise& p = held(characters[i]) ? promise_held : promise_named;
        promised += p.mean;
        variance += p.variance;
    }
    const double intervals = static_cast<double>(n - 1);
    const double actual = static_cast<double>(static_cast<std::uint32_t>(keys[n - 1].server_ms - keys[0].server_ms));
    std::printf("  keystroke to keystroke: mean %.2f ms, promised %.2f ms: %+.2f ms per key (standard error %.2f ms)\n",
                actual / intervals, promised / intervals, (actual - promised) / intervals,
                std::sqrt(variance) / intervals);
    return testing::typed_text(keys) == text ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::size_t chars = 700;
    std::string program = PENWRIGHT_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--chars") chars = std::strtoul(argv[i + 1], nullptr, 10);
        if (arg == "--program") program = argv[i + 1];
    }
    if (chars < 3 * EDGE) chars = 3 * EDGE;
    const fs::path root = fs::temp_directory_path() / ("penwright-cpu-bench-" + std::to_string(getpid()));
    const int status = bench(chars, program, root);
    fs::remove_all(root);
    return status;
}
