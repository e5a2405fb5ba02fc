// A stand-in for the Messages API on 127.0.0.1, for tests and demonstrations without
// a key or a network: every POST /v1/messages gets an answer carrying one fixed text.
//
//   standin_api_server [--port PORT] [--text TEXT]
//
// Prints the port it listens on as the first line of standard output (a free one
// when PORT is not given or is 0), then serves until it is killed.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

constexpr const char* DEFAULT_TEXT =
    "Hello from Penwright! This text came from the stand-in server and was typed one key at a time.";
constexpr const char* USAGE = "usage: standin_api_server [--port PORT] [--text TEXT]\n";

struct Options {
    int port = 0;
    std::string text = DEFAULT_TEXT;
};

bool parse_port(std::string_view s, int& port) {
    if (s.empty() || s.size() > 5) return false;
    int value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg{argv[i]};
        if (arg == "--port" && i + 1 < argc) {
            if (!parse_port(argv[++i], options.port)) return false;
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
