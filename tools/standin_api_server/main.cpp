// A stand-in for the language-model services on 127.0.0.1, for tests and
// demonstrations without a key or a network: every POST /v1/messages (the Messages
// API) and POST /v1/chat/completions (an OpenAI-compatible service) gets an answer
// carrying one fixed text. A request that asks for a stream gets it as server-sent
// events, a few characters per event at RATE tokens per second (0: all at once), as
// the services stream, with the services' token counts: the tokens read estimated
// at four bytes of the request's text each, one token written per event. A chat
// stream carries its counts only when asked with "stream_options" (include_usage),
// as OpenAI's does. GET /v1/models lists MODELS (comma-separated) in the Messages
// API's form when asked with its "anthropic-version" header, else in OpenAI's. With
// --key, requests without that key are refused as each service refuses them. With
// --refuse-stream-options, a chat request carrying "stream_options" is refused with
// a 400 naming it, as servers that check their requests strictly do.
//
//   standin_api_server [--port PORT] [--text TEXT] [--rate RATE] [--models IDS] [--key KEY]
//                      [--refuse-stream-options]
//
// Prints the port it listens on as the first line of standard output (a free one
// when PORT is not given or is 0), then serves until it is killed.

#include <chrono>
#include <cstdint>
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
    "[--key KEY] [--refuse-stream-options]\n";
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
    bool refuse_stream_options = false;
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
        } else if (arg == "--refuse-stream-options") {
            options.refuse_stream_options = true;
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

// What a request for an answer asked for.
struct Asked {
    std::string model = "standin";
    bool stream = false;
    bool stream_options = false;  // the member is there, whatever it holds
    bool usage = false;           // "stream_options": {"include_usage": true}
    std::int64_t input_tokens = 1;
};

// About four bytes a token, of every string the request's messages and system
// text hold.
std::int64_t estimated_tokens(const nlohmann::json& body) {
    std::size_t bytes = 0;
    const auto count = [&bytes](const nlohmann::json& text) {
        if (text.is_string()) bytes += text.get_ref<const std::string&>().size();
    };
    if (body.contains("system")) count(body["system"]);
    if (body.contains("messages") && body["messages"].is_array()) {
        for (const nlohmann::json& message : body["messages"]) {
            if (message.is_object() && message.contains("content")) count(message["content"]);
        }
    }
    return static_cast<std::int64_t>(bytes / 4 + 1);
}

Asked asked_in(const ReceivedRequest& request) {
    const auto parsed = nlohmann::json::parse(request.body, nullptr, false);
    Asked asked;
    if (!parsed.is_object()) return asked;
    if (parsed.contains("model") && parsed["model"].is_string()) asked.model = parsed["model"].get<std::string>();
    asked.stream = parsed.value("stream", false) == true;
    asked.stream_options = parsed.contains("stream_options");
    asked.usage = asked.stream_options && parsed["stream_options"].is_object() &&
                  parsed["stream_options"].value("include_usage", false) == true;
    asked.input_tokens = estimated_tokens(parsed);
    return asked;
}

Reply streamed(const Options& options, const Asked& asked) {
    Reply reply{{std::string{EVENT_STREAM_HEAD} + message_opening(asked.model, asked.input_tokens)}};
    long long sent = 0;
    for (const std::string& piece : pieces_of(options.text))
        reply.push_back({text_delta(piece), pause_after(options, ++sent)});
    reply.push_back({message_closing("end_turn", sent)});
    return reply;
}

Reply streamed_chat(const Options& options, const Asked& asked) {
    Reply reply{{std::string{EVENT_STREAM_HEAD}}};
    long long sent = 0;
    for (const std::string& piece : pieces_of(options.text)) {
        reply.push_back({chat_delta(piece, asked.model), pause_after(options, ++sent)});
    }
    std::string ending = chat_finish("stop", asked.model);
    if (asked.usage) ending += chat_usage(asked.input_tokens, sent, asked.model);
    reply.push_back({ending + CHAT_DONE});
    return reply;
}

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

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
    if (request.method == "POST" && path == "/v1/messages") {
        const Asked asked = asked_in(request);
        if (asked.stream) return streamed(options, asked);
        return {{http_response(200, "application/json", answer_body(options.text, asked.model))}};
    }
    if (request.method == "POST" && path == "/v1/chat/completions") {
        const Asked asked = asked_in(request);
        if (asked.stream_options && options.refuse_stream_options) return {{chat_stream_options_refusal()}};
        if (asked.stream) return streamed_chat(options, asked);
        return {{http_response(200, "application/json", chat_answer_body(options.text, asked.model))}};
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
