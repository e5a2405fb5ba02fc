#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penwright {

struct HttpPost {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value; sent in this order
    std::string body;
};

struct HttpGet {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value; sent in this order
};

// Connecting, sending and receiving the response's head must end within
// `response`; after the head, the body may go quiet for at most `silence`. The
// body as a whole has no limit, so a long answer streamed steadily never times out.
struct HttpTimeLimits {
    std::chrono::milliseconds response;
    std::chrono::milliseconds silence;
};

struct HttpHead {
    int status = 0;
    std::string content_type;  // as sent, or empty
    std::string retry_after;   // the "retry-after" header, or empty
};

// What a transfer reports to, on the calling thread.
struct HttpReceiver {
    std::function<void(const HttpHead&)> on_head;   // once, before any body bytes
    std::function<bool(std::string_view)> on_body;  // each piece as read; false ends the transfer
    std::function<bool()> stop_requested;           // asked several times a second
};

struct HttpError {
    // Whether the failure came before the response began or while its body was read.
    enum class Stage { Request, Body };
    Stage stage = Stage::Request;
    std::string description;
    bool stopped = false;  // ended because stop_requested said so
};

// Sets the HTTP library up for the whole process. Called on the main thread
// before any worker may send a request (http_post calls it too, for programs that
// do not); later calls do nothing.
void prepare_http_client();

// One blocking POST on a fresh connection, handing the body on as it arrives.
// Success means the body ended normally or on_body asked to end it. TLS
// certificates are always verified and redirects are not followed. Never throws.
std::expected<void, HttpError> http_post(const HttpPost& request, const HttpTimeLimits& limits,
                                         const HttpReceiver& receiver);

// The same for a GET, which sends no body.
std::expected<void, HttpError> http_get(const HttpGet& request, const HttpTimeLimits& limits,
                                        const HttpReceiver& receiver);

// How often a waiting transfer asks stop_requested.
inline constexpr std::chrono::milliseconds STOP_CHECK_INTERVAL{50};

}  // namespace penwright
