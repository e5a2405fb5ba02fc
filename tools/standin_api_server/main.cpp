// A stand-in for the language-model services on 127.0.0.1, for tests and
// demonstrations without a key or a network: every POST /v1/messages (the Messages
// API) and POST /v1/chat/completions (an OpenAI-compatible service) gets an answer
// carrying one fixed text. A request that asks for a stream gets it as server-sent
// events, a few characters per event at RATE tokens per second (0: all at once), as
// the services stream. GET /v1/models lists MODELS (comma-separated) in the Messages
// API's form when asked with its "anthropic-version" header, else in OpenAI's. With
// --key, requests without that key are refused as each service refuses them.
//
//   standin_api_server [--port PORT] [--text TEXT] [--rate RATE] [--models IDS] [--key KEY]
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

#include "standin_api_server/chat_replies.hpp"
#include "standin_api_server/loopback_server.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace {

using namespace penwright::testing;

constexpr const char* DEFAULT_TEXT =
    "Hello from Penwright! This text came from the stand-in server and was typed one key at a time.";
constexpr const char* USAGE =
    "usage: standin_api_server [--port PORT] [--text TEXT] [--rate TOKENS_PER_SECOND] [--models ID,ID...] "
    "[--key KEY]\n";
constexpr const char* DEFAULT_MODELS = "claude-haiku-4-5,claude-sonnet-4-5,standin-chat";
constexpr int DEFAULT_RATE = 80;
// About one token's worth of text per event, as the service sends them.
constexpr std::size_t CHARS_PER_EVENT = 4;

struct Options {
    int port = 0;
    std::string text = DEFAULT_TEXT;
    int rate = DEFAULT_RATE;
    std::vector<std::string> models;
    std::string key;  // empty: any key, or none, is taken
};

std::vector<std::string> split_ids(std::string_view list) {
    std::vector<std::string> ids;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (const std::string_view id = list.substr(0, comma); !id.empty()) ids.emplace_back(id);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return ids;
}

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
        } else if (arg == "--models" && i + 1 < argc) {
            options.models = split_ids(argv[++i]);
        } else if (arg == "--key" && i + 1 < argc) {
            options.key = argv[++i];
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

// Whole milliseconds per pause after the n-th piece, summing up to the exact rate.
std::chrono::milliseconds pause_after(const Options& options, long long n) {
    if (options.rate <= 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(n * 1000 / options.rate - (n - 1) * 1000 / options.rate);
}

Reply streamed(const Options& options, const std::string& model) {
    Reply reply{{std::string{EVENT_STREAM_HEAD} + message_opening(model)}};
    long long sent = 0;
    for (const std::string& piece : pieces_of(options.text))
        reply.push_back({text_delta(piece), pause_after(options, ++sent)});
    reply.push_back({message_closing()});
    return reply;
}

Reply streamed_chat(const Options& options, const std::string& model) {
    Reply reply{{std::string{EVENT_STREAM_HEAD}}};
    long long sent = 0;
    for (const std::string& piece : pieces_of(options.text)) {
        reply.push_back({chat_delta(piece, model), pause_after(options, ++sent)});
    }
    reply.push_back({chat_finish("stop", model) + CHAT_DONE});
    return reply;
}

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

std::string requested_model(const ReceivedRequest& request, bool& stream) {
    const auto parsed = nlohmann::json::parse(request.body, nullptr, false);
    std::string model = "standin";
    if (parsed.is_object() && parsed.contains("model") && parsed["model"].is_string()) {
        model = parsed["model"].get<std::string>();
    }
    stream = parsed.is_object() && parsed.value("stream", false) == true;
    return model;
}

Reply answer(const Options& options, const ReceivedRequest& request) {
    const std::string path = path_of(request.target);
    // The Messages API's own requests say which version they speak.
    const bool messages_api = request.header("anthropic-version").has_value() || path == "/v1/messages";
    if (!options.key.empty()) {
        if (messages_api && request.header("x-api-key") != options.key) {
            return {{error_response(401, "authentication_error", "invalid x-api-key")}};
        }
        if (!messages_api && request.header("authorization") != "Bearer " + options.key) {
            return {{http_response(
                401, "application/json",
                chat_error_body("invalid_request_error", "Incorrect API key provided", "invalid_api_key"))}};
        }
    }
    if (request.method == "GET" && path == "/v1/models") {
        return {
            {http_response(200, "application/json",
                           messages_api ? messages_models_body(options.models) : chat_models_body(options.models))}};
    }
    bool stream = false;
    if (request.method == "POST" && path == "/v1/messages") {
        const std::string model = requested_model(request, stream);
        if (stream) return streamed(options, model);
        return {{http_response(200, "application/json", answer_body(options.text, model))}};
    }
    if (request.method == "POST" && path == "/v1/chat/completions") {
        const std::string model = requested_model(request, stream);
        if (stream) return streamed_chat(options, model);
        return {{http_response(200, "application/json", chat_answer_body(options.text, model))}};
    }
    if (messages_api) return {{error_response(404, "not_found_error", "Not found")}};
    return {{http_response(404, "application/json", chat_error_body("invalid_request_error", "Not found"))}};
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.models = split_ids(DEFAULT_MODELS);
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
