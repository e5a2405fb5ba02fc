// Types a 600-character text into x_recorder at 60 and 200 words per minute and
// compares when each character arrived (the X server's time stamps) with when the
// schedule wanted it. Needs an X display with XTEST:
//
//   tests/with-xvfb build/bench/typing/typing_bench [--chars N] [--wpm 60,200]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8.hpp"
#include "typing/focus_probe.hpp"
#include "typing/typing_pacing.hpp"
#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"
#include "x_recorder_process.hpp"

namespace {

using namespace penwright;
using namespace std::chrono_literals;

// Prose with the odd line break, accented letters (off the Xvfb map, so bound to
// spare keycodes) and symbols.
std::string bench_text(std::size_t chars) {
    const std::string source =
        "Dear team, thank you for the quick reply. The caf\u00e9 on the corner serves the best cr\u00e8me "
        "br\u00fbl\u00e9e in town; it costs 4.50 \u20ac and is worth every cent!\n"
        "We will meet on Monday at 9:30 to review the draft (pages 12-18) and agree on next steps. "
        "Please bring your notes, questions and ideas.\tStra\u00dfe 7, M\u00fcnchen.\n";
    std::vector<char32_t> out;
    while (out.size() < chars)
        for (char32_t c : decode_utf8(source))
            if (out.size() < chars) out.push_back(c);
    return encode_utf8(out);
}

double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](timeval t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

long long steady_ms(SteadyTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

bool run_one(std::uint32_t wpm, const std::string& text) {
    auto recorder = testing::RecorderProcess::start(X_RECORDER_PATH);
    if (!recorder) {
        std::fprintf(stderr, "typing_bench: %s\n", recorder.error().c_str());
        return false;
    }
    std::vector<SteadyTime> scheduled;  // start of each character as planned
    TypingEnvironment env = system_typing_environment(0, WayIn::SystemKeys);
    env.now = [&scheduled] {
        const SteadyTime t = std::chrono::steady_clock::now();
        if (scheduled.empty()) scheduled.push_back(t);  // the first character starts at once
        return t;
    };
    const auto sleep = env.sleep_until;
    env.sleep_until = [&scheduled, sleep](SteadyTime deadline) {
        scheduled.push_back(deadline);
        sleep(deadline);
    };
    auto [ptx, prx] = make_channel<TypingReport>();
    const auto stop = std::make_shared<std::atomic<bool>>(false);

    const std::size_t n = decode_utf8(text).size();
    const double cpu_before = cpu_ms();
    const auto wall_before = std::chrono::steady_clock::now();
    run_typing(TypingJob{1, wpm, TextFeed::whole(text)}, ptx, stop, env);
    const double run_cpu = cpu_ms() - cpu_before;
    const double run_wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_before).count();

    const auto keys = testing::character_presses((*recorder)->wait_for_characters(n, 30s));
    if (keys.size() != n || scheduled.size() < n) {
        std::fprintf(stderr, "typing_bench: %zu of %zu characters arrived\n", keys.size(), n);
        return false;
    }
    // Both clocks count milliseconds; compare each character's distance from the
    // first one, so the two origins do not matter.
    std::vector<double> lateness;
    for (std::size_t i = 0; i < n; ++i) {
        const double actual = static_cast<double>(static_cast<std::uint32_t>(keys[i].server_ms - keys[0].server_ms));
        const double planned = std::chrono::duration<double, std::milli>(scheduled[i] - scheduled[0]).count();
        lateness.push_back(actual - planned);
    }
    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (double d : lateness) mean += d;
    mean /= static_cast<double>(n);
    const double p99 = sorted[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1];
    const double actual_span = static_cast<std::uint32_t>(keys[n - 1].server_ms - keys[0].server_ms);
    const double planned_span = std::chrono::duration<double, std::milli>(scheduled[n - 1] - scheduled[0]).count();
    // The X server stamps with the same monotonic clock, so the first keystroke's
    // own delay can be read as well.
    const long long first_latency =
        static_cast<long long>(keys[0].server_ms) - (steady_ms(scheduled[0]) & 0xffffffffLL);

    // Against the clock itself: each character's own delay, so one late first
    // keystroke does not shift all the others. The server's stamps are whole
    // milliseconds cut down, so each counts from the middle of its millisecond.
    std::vector<double> own_delay;
    for (std::size_t i = 0; i < n; ++i) {
        const double planned =
            std::fmod(std::chrono::duration<double, std::milli>(scheduled[i].time_since_epoch()).count(), 4294967296.0);
        double d = static_cast<double>(keys[i].server_ms) + 0.5 - planned;
        if (d > 2147483648.0) d -= 4294967296.0;
        if (d < -2147483648.0) d += 4294967296.0;
        own_delay.push_back(d);
    }
    std::sort(own_delay.begin(), own_delay.end());
    double own_mean = 0;
    for (double d : own_delay) own_mean += d;
    own_mean /= static_cast<double>(n);

    const std::string arrived = testing::typed_text(keys);
    std::printf("%u wpm, %zu characters: text arrived %s\n", wpm, n, arrived == text ? "exactly" : "WITH ERRORS");
    std::printf("  actual - scheduled per character: mean %.2f ms, p99 %.2f ms, min %.2f ms, max %.2f ms\n", mean, p99,
                sorted.front(), sorted.back());
    std::printf("  first keystroke %lld ms after its time (same clock)\n", first_latency);
    std::printf("  arrival - scheduled time per character, same clock: mean %.2f ms, p99 %.2f ms, max %.2f ms\n",
                own_mean, own_delay[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1],
                own_delay.back());
    std::printf("  characters per minute: achieved %.1f, scheduled %.1f (nominal without holds %.1f)\n",
                static_cast<double>(n - 1) * 60000.0 / actual_span, static_cast<double>(n - 1) * 60000.0 / planned_span,
                60000.0 / base_delay_ms(wpm));
    std::printf("  CPU during the run: %.1f ms over %.1f s (%.3f%%)\n", run_cpu, run_wall / 1000,
                100 * run_cpu / run_wall);
    return arrived == text;
}

// What the checks before each keystroke cost: one look at the focused window and
// the held modifiers, as the worker makes it, with x_recorder focused.
bool measure_checks() {
    auto recorder = testing::RecorderProcess::start(X_RECORDER_PATH);
    auto probe = open_focus_probe(0);
    if (!recorder || !probe) {
        std::fprintf(stderr, "typing_bench: no recorder or no focus probe\n");
        return false;
    }
    constexpr int CHECKS = 5000;
    std::vector<double> us;
    us.reserve(CHECKS);
    bool all_focused = true;
    for (int i = 0; i < CHECKS; ++i) {
        const auto before = std::chrono::steady_clock::now();
        const DesktopState state = (*probe)->read();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count());
        all_focused = all_focused && state.focused && state.focused->window == (*recorder)->window();
    }
    std::sort(us.begin(), us.end());
    double mean = 0;
    for (double u : us) mean += u;
    mean /= CHECKS;
    std::printf(
        "focus and modifier check per keystroke (%d checks): mean %.1f us, median %.1f us, p99 %.1f us, "
        "max %.1f us%s\n",
        CHECKS, mean, us[CHECKS / 2], us[static_cast<std::size_t>(CHECKS * 0.99)], us.back(),
        all_focused ? "" : " (FOCUS MISREAD)");
    return all_focused;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t chars = 600;
    std::vector<std::uint32_t> speeds{60, 200};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--chars") {
            chars = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (arg == "--wpm") {
            speeds.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');)
                speeds.push_back(static_cast<std::uint32_t>(std::stoul(item)));
        }
    }
    const std::string text = bench_text(chars);
    bool ok = measure_checks();
    for (std::uint32_t wpm : speeds) ok = run_one(wpm, text) && ok;

    const double idle_before = cpu_ms();
    std::this_thread::sleep_for(5s);
    std::printf("CPU while idle: %.2f ms over 5 s\n", cpu_ms() - idle_before);
    return ok ? 0 : 1;
}
