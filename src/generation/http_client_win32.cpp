#include "generation/http_client.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "common/utf16.hpp"

namespace penwright {

namespace {

using Clock = std::chrono::steady_clock;

struct InternetHandleCloser {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// Header bytes go out one to one: WinHTTP narrows each character of a header line
// back to a byte.
std::wstring widen_bytes(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

// For systems whose winhttp.dll carries no message texts.
const char* known_error_text(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name could not be resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT: return "Could not connect to the server";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was ended";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid response";
        case ERROR_WINHTTP_SECURE_FAILURE: return "The server's certificate could not be verified";
        case ERROR_WINHTTP_SECURE_INVALID_CA: return "The server's certificate is not trusted";
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The server's certificate names another host";
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "The server's certificate has expired or is not yet valid";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "The secure connection failed";
        default: return nullptr;
    }
}

std::string describe_error(DWORD code) {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE winhttp = nullptr;
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_BASE + 199) {
        winhttp = GetModuleHandleW(L"winhttp.dll");
        if (winhttp != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text = utf16_to_utf8(std::wstring_view{buffer, n});
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        if (const char* known = known_error_text(code)) text = known;
    }
    const std::string number = "error " + std::to_string(code);
    return text.empty() ? number : text + " (" + number + ")";
}

std::string format_duration(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

int clamp_to_int(std::chrono::milliseconds d) {
    constexpr long long max_int = 0x7fffffff;
    return static_cast<int>(d.count() < 0 ? 0 : (d.count() > max_int ? max_int : d.count()));
}

// Owns the request handle and closes it when the current deadline passes: WinHTTP's
// own time-outs are per operation, and closing the handle is how a blocked
// synchronous call is cancelled.
class RequestWatchdog {
public:
    RequestWatchdog(HINTERNET request, Clock::time_point deadline)
        : request_(request), deadline_(deadline), thread_([this] { watch(); }) {}

    ~RequestWatchdog() {
        {
            const std::lock_guard lock{mutex_};
            finished_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (!expired_) WinHttpCloseHandle(request_);
    }

    RequestWatchdog(const RequestWatchdog&) = delete;
    RequestWatchdog& operator=(const RequestWatchdog&) = delete;

    HINTERNET handle() const { return request_; }

    void set_deadline(Clock::time_point deadline) {
        {
            const std::lock_guard lock{mutex_};
            deadline_ = deadline;
        }
        changed_.notify_all();
    }

    bool expired() const {
        const std::lock_guard lock{mutex_};
        return expired_;
    }

private:
    void watch() {
        std::unique_lock lock{mutex_};
        while (!finished_) {
            if (Clock::now() >= deadline_) {
                expired_ = true;
                WinHttpCloseHandle(request_);
                return;
            }
            changed_.wait_until(lock, deadline_);
        }
    }

    HINTERNET request_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point deadline_;
    bool finished_ = false;
    bool expired_ = false;
    std::thread thread_;  // last: starts once everything above is set
};

std::unexpected<HttpError> failure(HttpError::Stage stage, std::string description) {
    return std::unexpected(HttpError{stage, std::move(description)});
}

}  // namespace

std::expected<HttpResponse, HttpError> http_post(const HttpPost& request) {
    using Stage = HttpError::Stage;
    const Clock::time_point started = Clock::now();
    auto last_error = [](Stage stage) { return failure(stage, describe_error(GetLastError())); };

    const auto wide_url = utf8_to_utf16(request.url);
    if (!wide_url) return failure(Stage::Request, "the address is not valid UTF-8");
    const std::wstring& url = *wide_url;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return last_error(Stage::Request);
    const std::wstring host{parts.lpszHostName, parts.dwHostNameLength};
    std::wstring path{parts.lpszUrlPath, parts.dwUrlPathLength};
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    const InternetHandle session{
        WinHttpOpen(L"Penwright", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session) return last_error(Stage::Request);
    const InternetHandle connection{WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0)};
    if (!connection) return last_error(Stage::Request);
    HINTERNET raw_request = WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (raw_request == nullptr) return last_error(Stage::Request);
    // Certificate checks stay at WinHTTP's defaults, which verify everything.
    RequestWatchdog watchdog{raw_request, started + request.response_timeout};
    HINTERNET req = watchdog.handle();

    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
    // WinHTTP's own limits as a second line behind the watchdog; the wait for the
    // response head has a separate option whose default is 90 s.
    DWORD phase_ms = static_cast<DWORD>(clamp_to_int(request.response_timeout));
    if (!WinHttpSetTimeouts(req, static_cast<int>(phase_ms), static_cast<int>(phase_ms), static_cast<int>(phase_ms),
                            static_cast<int>(phase_ms)) ||
        !WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &phase_ms, sizeof phase_ms)) {
        return last_error(Stage::Request);
    }

    std::wstring header_lines;
    for (const auto& [name, value] : request.headers) {
        header_lines += widen_bytes(name) + L": " + widen_bytes(value) + L"\r\n";
    }
    if (!header_lines.empty() &&
        !WinHttpAddRequestHeaders(req, header_lines.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return last_error(Stage::Request);
    }

    auto timed_out = [&](Stage stage) {
        if (stage == Stage::Request) {
            return failure(stage, "no response within " + format_duration(request.response_timeout));
        }
        return failure(stage, "the response body did not arrive in full within " + format_duration(request.body_timeout));
    };
    auto failed = [&](Stage stage) {
        const DWORD code = GetLastError();
        if (watchdog.expired() || code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) return timed_out(stage);
        return failure(stage, describe_error(code));
    };

    if (request.body.size() > 0xFFFFFFFFu) return failure(Stage::Request, "the request body is too large");
    const DWORD body_size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(request.body.data()), body_size,
                            body_size, 0)) {
        return failed(Stage::Request);
    }
    if (!WinHttpReceiveResponse(req, nullptr)) return failed(Stage::Request);

    watchdog.set_deadline(Clock::now() + request.body_timeout);
    const int body_ms = clamp_to_int(request.body_timeout);
    WinHttpSetTimeouts(req, body_ms, body_ms, body_ms, body_ms);

    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
        return failed(Stage::Body);
    }

    HttpResponse response;
    response.status = static_cast<int>(status);
    std::string chunk;
    while (true) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(req, &available)) return failed(Stage::Body);
        if (available == 0) break;
        if (response.body.size() + available > MAX_RESPONSE_BODY) {
            return failure(Stage::Body,
                           "the response body is larger than " + std::to_string(MAX_RESPONSE_BODY >> 20) + " MiB");
        }
        chunk.resize(available);
        DWORD read = 0;
        if (!WinHttpReadData(req, chunk.data(), available, &read)) return failed(Stage::Body);
        if (read == 0) break;
        response.body.append(chunk.data(), read);
    }
    return response;
}

}  // namespace penwright
