#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recording_keyboard.hpp"
#include "run_workers.hpp"
#include "screen_fixture.hpp"
#include "standin_api_server/loopback_server.hpp"

namespace penwright::testing {

// The program against a loopback server playing scripted answers, its clipboard
// and keys recorded: what the screens' tests of whole runs share.
class RunScreenTest : public ScreenTest, protected RunWorkers {
protected:
    // A typing worker the test started ends with its run.
    void TearDown() override { drain(s); }

    // The program started against a server playing `replies`, on the main
    // screen with `instructions` typed.
    void start_with(std::vector<Reply> replies, std::string instructions) {
        server.emplace(std::move(replies));
        base_url.emplace("ANTHROPIC_BASE_URL", server->base_url());
        restart();
        record(s);
        s.profile.typing_speed_wpm = 1000;
        s.instructions = std::move(instructions);
        open(Screen::Main);
    }

    // Frames until `done`, or 10 s.
    bool frames_until(const std::function<bool()>& done) {
        using namespace std::chrono_literals;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            ui.frame();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // What the recording keyboard received, as text.
    std::string typed() const {
        std::string out;
        for (const std::string& entry : journal->entries()) {
            if (entry.starts_with("text ")) out += entry.substr(5);
            if (entry == "press Return") out += "\n";
            if (entry == "press Space") out += " ";
        }
        return out;
    }

    std::optional<LoopbackServer> server;
    std::optional<ScopedEnv> base_url;
};

}  // namespace penwright::testing
