#pragma once

// Whole exchanges through stream_text with a LoopbackServer on 127.0.0.1 playing
// the service's part, read back as the caller sees them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "generation/generate_text.hpp"
#include "standin_api_server/loopback_server.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace penwright::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using How = GenerationEnd::How;

inline const std::string KEY = "sk-test-key";

inline UserProfile ada() {
    UserProfile p;
    p.first_name = "Ada";
    p.last_name = "Lovelace";
    p.gender = Gender::Female;
    p.writing_style = "Plain.";
    return p;
}

inline GenerationRequest request_for(std::string instructions = "Write a note", std::string key = KEY) {
    return {std::move(key), std::move(instructions), "  Be brief.\n", ada()};
}

// Short waits between retries, so that the retry tests take fractions of a second.
inline ApiConfig config_for(const std::string& base_url, std::chrono::milliseconds response_timeout = 10s,
                            std::chrono::milliseconds silence_timeout = 10s) {
    ApiConfig config;
    config.base_url = base_url;
    config.model = "test-model";
    config.response_timeout = response_timeout;
    config.silence_timeout = silence_timeout;
    config.retry_waits = {100ms, 300ms};
    return config;
}

// The same for an OpenAI-compatible service under /v1.
inline ApiConfig chat_config(const LoopbackServer& server) {
    ApiConfig config = config_for(server.base_url() + "/v1");
    config.service = ServiceKind::OpenAiCompatible;
    return config;
}

// A thinking note, and how many pieces of text had been passed on before it.
struct ThinkingNoteSeen {
    bool thinking;
    std::size_t after_pieces;
    bool operator==(const ThinkingNoteSeen&) const = default;
    friend void PrintTo(const ThinkingNoteSeen& n, std::ostream* os) {
        *os << (n.thinking ? "thinking" : "done thinking") << " after " << n.after_pieces << " pieces";
    }
};

// What the caller saw: the pieces, when each came, the thinking notes, and the end.
struct Seen {
    std::vector<std::string> pieces;
    std::vector<Clock::time_point> times;
    std::vector<ThinkingNoteSeen> notes;
    GenerationEnd end;
    Clock::time_point started;
    Clock::time_point ended;

    std::string text() const {
        std::string all;
        for (const auto& p : pieces) all += p;
        return all;
    }
    std::chrono::milliseconds took() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(ended - started);
    }
};

inline Seen ask(const ApiConfig& config, const GenerationRequest& request = request_for(), const StopCheck& stop = {}) {
    Seen r;
    r.started = Clock::now();
    r.end = stream_text(
        request, config,
        [&r](std::string_view piece) {
            r.pieces.emplace_back(piece);
            r.times.push_back(Clock::now());
        },
        stop,
        [&r](bool thinking) {
            r.notes.push_back({thinking, r.pieces.size()});
        });
    r.ended = Clock::now();
    return r;
}

// The same, with STOP pressed `after` the start, from another thread as the GUI would.
inline Seen ask_stopped_after(const ApiConfig& config, std::chrono::milliseconds after) {
    std::atomic<bool> stop{false};
    std::thread stopper([&stop, after] {
        std::this_thread::sleep_for(after);
        stop = true;
    });
    Seen r = ask(config, request_for(), [&stop] { return stop.load(); });
    stopper.join();
    return r;
}

// How an exchange should end. An error ending in ": " is the start of the message,
// which must go on to name a cause (the transport's words, the JSON reader's).
struct Expected {
    How how = How::Complete;
    std::string error;
    std::string text;
    ServiceHint hint = ServiceHint::Nothing;  // what a Broken end asks the user to look at
};

inline void expect_seen(const Seen& r, const Expected& e) {
    EXPECT_EQ(r.end.how, e.how) << r.end.error;
    if (e.error.ends_with(": ")) {
        EXPECT_TRUE(r.end.error.starts_with(e.error)) << r.end.error;
        EXPECT_GT(r.end.error.size(), e.error.size()) << "no cause given";
    } else {
        EXPECT_EQ(r.end.error, e.error);
    }
    EXPECT_EQ(r.end.hint, e.hint) << r.end.error;
    EXPECT_EQ(r.text(), e.text);
}

}  // namespace penwright::testing
