// A stand-in for the Messages API on 127.0.0.1, for tests and demonstrations without
// a key or a network: every POST /v1/messages gets an answer carrying one fixed text.
// A request that asks for a stream gets it as server-sent events, a few characters
// per event at RATE tokens per second (0: all at once), as the service streams.
//
//   standin_api_server [--port PORT] [--text TEXT] [--rate RATE]
//
// Prints the port it listens on as the first line of standard output (a free one
// when PORT is not given or is 0), then serves until it is killed.

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin_api_server/loopback_server.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace {

using namespace penwright::testing;

constexpr const char* DEFAULT_TEXT =
    "Hello from Penwright! This text came from the stand-in server and was typed one key at a time.";
constexpr const char* USAGE = "usage: standin_api_server [--port PORT] [--text TEXT] [--rate TOKENS_PER_SECOND]\n";
constexpr int DEFAULT_RATE = 80;
// About one token's worth of text per event, as the service sends them.
constexpr std::size_t CHARS_PER_EVENT = 4;

struct Options {
    int port = 0;
    std::string text = DEFAULT_TEXT;
    int rate = DEFAULT_RATE;
};

bool parse_number(std::string_view s, int largest, int& out) {
    if (s.empty() || s.size() > 5) return false;
    int value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > largest) return false;
    out = value;
    return true;
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg{argv[i]};
        if (arg == "--port" && i + 1 < argc) {
            if (!parse_number(argv[++i], 65535, options.port)) return false;
        } else if (arg == "--rate" && i + 1 < argc) {
            if (!parse_number(argv[++i], 100000, options.rate)) return false;
        } else if (arg == "--text" && i + 1 < argc) {
            options.text = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

// The text cut into pieces of a few characters, never inside a UTF-8 sequence.
std::vector<std::string> pieces_of(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        for (std::size_t chars = 0; chars < CHARS_PER_EVENT && end < text.size(); ++chars) {
            ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

Reply streamed(const Options& options, const std::string& model) {
    Reply reply{{std::string{EVENT_STREAM_HEAD} + message_opening(model)}};
    long long sent = 0;
    for (const std::string& piece : pieces_of(options.text)) {
        // Whole milliseconds per pause, summing up to the exact rate.
        ++sent;
        const auto pause =
            options.rate > 0 ? std::chrono::milliseconds(sent * 1000 / options.rate - (sent - 1) * 1000 / options.rate)
                             : std::chrono::milliseconds(0);
        reply.push_back({text_delta(piece), pause});
    }
    reply.push_back({message_closing()});
    return reply;
}

Reply answer(const Options& options, const ReceivedRequest& request) {
    if (request.method != "POST" || request.target != "/v1/messages") {
        return {{error_response(404, "not_found_error", "Not found")}};
    }
    const auto parsed = nlohmann::json::parse(request.body, nullptr, false);
    std::string model = "standin";
    if (parsed.is_object() && parsed.contains("model") && parsed["model"].is_string()) {
        model = parsed["model"].get<std::string>();
    }
    if (parsed.is_object() && parsed.value("stream", false) == true) return streamed(options, model);
    return {{http_response(200, "application/json", answer_body(options.text, model))}};
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    try {
        const LoopbackServer server{[&options](const ReceivedRequest& request) { return answer(options, request); },
                                    options.port};
        std::cout << server.port() << std::endl;
        while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    } catch (const std::exception& e) {
        std::cerr << "standin_api_server: " << e.what() << "\n";
        return 1;
    }
}
