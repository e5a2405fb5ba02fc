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
#include <cstdlib>
#include <thread>
#include <vector>
#include <iostream>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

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

nlohmann::json error_body(const char* type, const char* message) {
    return {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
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

std::string event(const char* type, const nlohmann::json& data) {
    return std::string{"event: "} + type + "\ndata: " + data.dump() + "\n\n";
}

void stream_answer(httplib::Response& response, const std::string& model, const Options& options) {
    auto pieces = std::make_shared<std::vector<std::string>>(pieces_of(options.text));
    const int rate = options.rate;
    response.set_chunked_content_provider("text/event-stream", [pieces, model, rate](std::size_t, httplib::DataSink& sink) {
        const auto send = [&sink](const std::string& bytes) { return sink.write(bytes.data(), bytes.size()); };
        const nlohmann::json message = {{"id", "msg_standin"}, {"type", "message"}, {"role", "assistant"},
                                        {"model", model}, {"content", nlohmann::json::array()},
                                        {"stop_reason", nullptr}, {"stop_sequence", nullptr},
                                        {"usage", {{"input_tokens", 0}, {"output_tokens", 0}}}};
        if (!send(event("message_start", {{"type", "message_start"}, {"message", message}}) +
                  event("content_block_start", {{"type", "content_block_start"}, {"index", 0},
                                                {"content_block", {{"type", "text"}, {"text", ""}}}}))) {
            return false;
        }
        const auto interval = rate > 0 ? std::chrono::microseconds(1'000'000 / rate) : std::chrono::microseconds(0);
        auto next = std::chrono::steady_clock::now();
        for (const std::string& piece : *pieces) {
            const nlohmann::json delta = {{"type", "content_block_delta"}, {"index", 0},
                                          {"delta", {{"type", "text_delta"}, {"text", piece}}}};
            if (!send(event("content_block_delta", delta))) return false;
            next += interval;
            std::this_thread::sleep_until(next);
        }
        const bool sent =
            send(event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}) +
                 event("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                                         {"usage", {{"output_tokens", pieces->size()}}}}) +
                 event("message_stop", {{"type", "message_stop"}}));
        sink.done();
        return sent;
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(USAGE, stderr);
        return 2;
    }

    httplib::Server server;
    // The library's default shares the port with any other listener (SO_REUSEPORT);
    // a second server on a taken port must fail instead of splitting the requests.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Post("/v1/messages", [&options](const httplib::Request& request, httplib::Response& response) {
        const auto parsed = nlohmann::json::parse(request.body, nullptr, false);
        std::string model = "standin";
        if (parsed.is_object() && parsed.contains("model") && parsed["model"].is_string()) {
            model = parsed["model"].get<std::string>();
        }
        if (parsed.is_object() && parsed.value("stream", false) == true) {
            stream_answer(response, model, options);
            return;
        }
        const nlohmann::json answer = {
            {"id", "msg_standin"},
            {"type", "message"},
            {"role", "assistant"},
            {"model", model},
            {"content", nlohmann::json::array({{{"type", "text"}, {"text", options.text}}})},
            {"stop_reason", "end_turn"},
            {"stop_sequence", nullptr},
            {"usage", {{"input_tokens", request.body.size() / 4}, {"output_tokens", options.text.size() / 4}}},
        };
        response.set_content(answer.dump(), "application/json");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == 404) {
            response.set_content(error_body("not_found_error", "Not found").dump(), "application/json");
        }
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "standin_api_server: cannot listen on 127.0.0.1" << (options.port ? ":" + std::to_string(options.port) : "")
                  << "\n";
        return 1;
    }
    std::cout << port << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}
