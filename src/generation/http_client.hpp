#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace penwright {

struct HttpPost {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value; sent in this order
    std::string body;
    // Connecting, sending and receiving the response's head must end within the first;
    // reading the whole body then gets the second, counted from the end of the head.
    std::chrono::milliseconds response_timeout{30'000};
    std::chrono::milliseconds body_timeout{30'000};
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// Bodies beyond this are refused; a real answer is a few dozen kilobytes.
inline constexpr std::size_t MAX_RESPONSE_BODY = 32u << 20;

struct HttpError {
    // Whether the failure came before the response began or while its body was read.
    enum class Stage { Request, Body };
    Stage stage = Stage::Request;
    std::string description;
};

// One blocking POST on a fresh connection. TLS certificates are always verified and
// redirects are not followed. Never throws.
std::expected<HttpResponse, HttpError> http_post(const HttpPost& request);

}  // namespace penwright
