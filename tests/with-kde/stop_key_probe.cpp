// Penwright's Wayland stop key on a real desktop, as the program uses it: opened
// at start with XWayland's Escape out of reach, then a run in its countdown with
// the key watched as the window's frames watch it, only faster. Lines a test
// reads: "bound <log>" once the start's question has been answered (or "unbound
// <log>"); then for every "start" on stdin a run begins, "hint <words>" each time
// the words beside STOP change, "stopped" when the key stopped it and "released"
// once the key is given back (or "not stopped" after 20 s). "quit" ends it.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "app/desktop/stop_key_linux.hpp"
#include "app/run/run_controller.hpp"
#include "common/log.hpp"

namespace {

using namespace std::chrono_literals;
using namespace penwright;

// XWayland's Escape, held by another program: only the desktop's shortcut is left.
class TakenX11Key final : public StopKey {
public:
    bool take() override { return false; }
    void release() override {}
    bool pressed() override { return false; }
    std::string hint() const override { return PRESS_ESC_HINT; }
};

// The program's log records, kept for the probe to read: the start's answer is
// told only there.
class KeptRecords final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::optional<std::string> find(const std::string& start) {
        const std::lock_guard lock(mutex_);
        for (const auto& r : records_)
            if (r.starts_with(start)) return r;
        return std::nullopt;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        records_.emplace_back(msg.payload.data(), msg.payload.size());
        std::fprintf(stderr, "log: %s\n", records_.back().c_str());
    }
    void flush_() override {}

private:
    std::vector<std::string> records_;
};

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// One run in its countdown, stopped only by the key; true when the key stopped it.
bool one_run(StopKey& key) {
    AppState s;
    s.service.api_key = "k";
    start_countdown(s);
    std::string shown;
    const auto begun = std::chrono::steady_clock::now();
    const auto end = begun + 20s;
    while (run_in_progress(s) && std::chrono::steady_clock::now() < end) {
        watch_stop_key(s, key);
        if (s.runs.stop_key_hint != shown && run_in_progress(s)) {
            shown = s.runs.stop_key_hint;
            const auto after =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
            std::fprintf(stderr, "probe: hint after %lld ms\n", static_cast<long long>(after.count()));
            say("hint " + shown);
        }
        std::this_thread::sleep_for(4ms);
    }
    if (run_in_progress(s)) {
        stop_run(s);
        watch_stop_key(s, key);
        say("not stopped");
        return false;
    }
    say("stopped");
    watch_stop_key(s, key);  // the next frame, with no run
    say("released");
    return true;
}

}  // namespace

int main() {
    auto records = std::make_shared<KeptRecords>();
    log().sinks().push_back(records);
    log().set_level(spdlog::level::info);
    const auto key = open_wayland_stop_key(std::make_unique<TakenX11Key>());

    const auto end = std::chrono::steady_clock::now() + 30s;
    std::optional<std::string> bound, unbound;
    while (!(bound = records->find("The desktop binds the stop shortcut")) &&
           !(unbound = records->find("No stop shortcut")) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    if (!bound) {
        say("unbound " + unbound.value_or("(no answer in 30 s)"));
        return 1;
    }
    say("bound " + *bound);

    bool all_stopped = true;
    for (std::string line; std::getline(std::cin, line) && line != "quit";)
        if (line == "start") all_stopped = one_run(*key) && all_stopped;
    return all_stopped ? 0 : 1;
}
