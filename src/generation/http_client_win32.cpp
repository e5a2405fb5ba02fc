/*
 * Runs one blocking HTTP exchange on top of asynchronous WinHTTP. http_post and http_get both call
 * exchange, which splits the URL, opens session, connection and request, then sends, waits for the
 * head and reads the body piece by piece. The network steps go through AsyncRequest::run, which
 * starts an operation and sleeps until on_status reports its completion, the deadline passes or
 * the caller asks to stop. The waiting thread and the callback share one Completion on the heap,
 * which has room for a single result, so only one operation may be under way at a time. The
 * receiver's functions run on the calling thread.
 */
#include "generation/http_client.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "common/format_duration.hpp"

#include "common/utf16.hpp"

namespace penwright {

namespace {

using Clock = std::chrono::steady_clock;

// HINTERNET is a void pointer, so a unique_ptr<void> can own it; it does not call the closer for a
// null handle.
struct InternetHandleCloser {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// Header bytes go out one to one: WinHTTP narrows each character of a header line
// back to a byte.
std::wstring widen_bytes(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    // The step through unsigned char keeps byte 0xC3 as 0x00C3; where char is signed, a direct
    // cast would give 0xFFC3.
    for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

// For systems whose winhttp.dll carries no message texts.
const char* known_error_text(DWORD code) {
    // A null result makes describe_error fall back to the bare number.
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

// Takes the text from Windows if there is one, otherwise from the table above, and adds the number
// in both cases. Code 12002 without a Windows text gives "The operation timed out (error 12002)".
std::string describe_error(DWORD code) {
    // FORMAT_MESSAGE_IGNORE_INSERTS is needed because some messages contain placeholders such as
    // %1, and no arguments are passed for them.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE winhttp = nullptr;
    // The texts for WinHTTP's own codes, 12000 to 12199, are in winhttp.dll and not in the
    // system's table, so that module is searched as well.
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_BASE + 199) {
        winhttp = GetModuleHandleW(L"winhttp.dll");
        if (winhttp != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores the address of a new buffer through
    // this parameter, hence the cast and the LocalFree below. On failure n is 0 and the text comes
    // out empty.
    const DWORD n = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text = utf16_to_utf8(std::wstring_view{buffer, n});
    if (buffer != nullptr) LocalFree(buffer);
    // System messages usually end in a full stop and a line break, which would otherwise stand
    // before the number in brackets.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        if (const char* known = known_error_text(code)) text = known;
    }
    const std::string number = "error " + std::to_string(code);
    return text.empty() ? number : text + " (" + number + ")";
}

// WinHTTP takes its limits as int milliseconds, and a plain cast could turn a long limit negative.
// 3,000,000,000 ms becomes 2,147,483,647, and a negative duration becomes 0.
int clamp_to_int(std::chrono::milliseconds d) {
    constexpr long long max_int = 0x7fffffff;
    return static_cast<int>(d.count() < 0 ? 0 : (d.count() > max_int ? max_int : d.count()));
}

// What the status callback reports to the thread that waits for an operation.
// WinHTTP runs in asynchronous mode so that the calling thread, not another one,
// decides when to give up: it closes the request itself, between its own calls.
// An operation given up on may still finish afterwards (Wine lets a pending read
// run into its own time-out), so this state, and the buffer a read fills, live
// until the handle's last callback and are freed there.
struct Completion {
    // Guards done, error and bytes, which the callback writes and the waiting thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    DWORD error = 0;
    DWORD bytes = 0;
    // Not covered by the mutex: WinHTTP fills it during a read, and the waiting thread touches it
    // only while no read is under way.
    std::string buffer;

    // Result and flag change under one lock, so a waiter that sees done also sees the error and
    // byte count that belong to it.
    void finish(DWORD e, DWORD n) {
        {
            const std::lock_guard lock{mutex};
            done = true;
            error = e;
            bytes = n;
        }
        changed.notify_all();
    }
};

// May run on a WinHTTP thread, so it records the outcome and leaves all receiver calls to the
// waiting thread. The context is the Completion pointer that register_callback stored in the
// handle.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD info_length) {
    auto* c = reinterpret_cast<Completion*>(context);
    if (c == nullptr) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: c->finish(0, 0); break;
        // Here info points to the number of bytes ready to read, and 0 means that the body has
        // ended.
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: c->finish(0, *static_cast<DWORD*>(info)); break;
        // For a read, info is the buffer itself and the number of bytes read comes in info_length.
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: c->finish(0, info_length); break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            c->finish(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
            break;
        // This is the last callback for the handle, so nothing reports to the Completion after it.
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: delete c; break;
        default: break;
    }
}

// The request handle and its completion state, closed only by the thread that
// uses it.
class AsyncRequest {
public:
    // Takes over a valid request handle. The state is a raw pointer because its ownership passes
    // to the callback once that is registered.
    explicit AsyncRequest(HINTERNET handle) : handle_(handle), completion_(new Completion) {}
    // Closing the handle cancels a pending operation without waiting for it. Once the callback is
    // registered, completion_ may be freed at any moment after the close, so it must not be
    // touched from then on.
    ~AsyncRequest() {
        WinHttpCloseHandle(handle_);
        // Without a context the handle's last callback cannot free the state.
        if (!registered_) delete completion_;
    }
    // A copy would close the handle twice.
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;

    HINTERNET handle() const { return handle_; }
    // Where a read puts its bytes; valid until the next read.
    std::string& buffer() { return completion_->buffer; }

    // Must succeed before the first run, which would otherwise wait for a completion that nobody
    // reports.
    bool register_callback() {
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(completion_);
        // WINHTTP_CALLBACK_FLAG_HANDLES brings the HANDLE_CLOSING callback that frees the state.
        // If only the context cannot be set, on_status gets a null context and returns at once,
        // and the destructor frees the state instead.
        if (WinHttpSetStatusCallback(handle_, on_status,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK ||
            !WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            return false;
        }
        registered_ = true;
        return true;
    }

    // Says how the wait ended, not whether the operation worked: Done can still carry an error.
    // After TimedOut or Stopped the operation may be pending, so no further run may follow and the
    // request has to be closed.
    enum class Wait { Done, TimedOut, Stopped };
    struct Result {
        Wait wait = Wait::Done;
        DWORD error = 0;
        DWORD bytes = 0;
    };

    // Starts one operation and waits for its completion until `deadline`, asking
    // `stop_requested` in between. `start` returns false when WinHTTP refused at once.
    template <typename Start>
    Result run(Start start, Clock::time_point deadline, const std::function<bool()>& stop_requested) {
        Completion& c = *completion_;
        {
            // Cleared before the start, because the completion can arrive before start() even
            // returns. Clearing it later could wipe out that result and leave the wait to run into
            // its deadline.
            const std::lock_guard lock{c.mutex};
            c.done = false;
        }
        // The mutex is free during this call, since WinHTTP may invoke on_status from inside it
        // and finish would then block on a lock held by its own thread. An operation refused here
        // reports its error through GetLastError.
        if (!start()) return {Wait::Done, GetLastError(), 0};
        std::unique_lock lock{c.mutex};
        // The flag decides and not the wake-up, which covers both spurious wake-ups and a
        // completion that came before the wait began.
        while (!c.done) {
            // Asked with the mutex held, so a completion arriving meanwhile has to wait for the
            // answer; the check should be quick.
            if (stop_requested && stop_requested()) return {Wait::Stopped, 0, 0};
            const Clock::time_point now = Clock::now();
            if (now >= deadline) return {Wait::TimedOut, 0, 0};
            // Gives up the mutex while it sleeps, so that finish can get in. With 20 ms left it
            // sleeps until the deadline, with more than 50 ms left for one check interval.
            c.changed.wait_until(lock, std::min(deadline, now + STOP_CHECK_INTERVAL));
        }
        return {Wait::Done, c.error, c.bytes};
    }

private:
    HINTERNET handle_;
    Completion* completion_;
    // True once on_status is the one to free completion_.
    bool registered_ = false;
};

// The system's proxy settings as a browser uses them (automatic configuration
// included); systems before Windows 8.1 fall back to WinHTTP's own setting.
HINTERNET open_session() {
    // The asynchronous flag is set on the session and holds for the handles opened from it.
    // Without it the calls would block, and run could not give up at its deadline.
    HINTERNET session = WinHttpOpen(L"Penwright", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session != nullptr) return session;
    return WinHttpOpen(L"Penwright", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                       WINHTTP_FLAG_ASYNC);
}

// Gives the header's value as UTF-8, or an empty string when the response has none. The first
// query passes no buffer and is expected to fail, telling the size in bytes.
std::string query_header(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    // The size includes the terminator here: a value of "5" needs 4 bytes, so 4 / 2 + 1 = 3 wide
    // characters are set aside.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    // After success the size no longer counts the terminator, so "5" gives 2 bytes and a view of
    // one character.
    return utf16_to_utf8(std::wstring_view{value.c_str(), size / sizeof(wchar_t)});
}

std::unexpected<HttpError> failure(HttpError::Stage stage, std::string description) {
    return std::unexpected(HttpError{stage, std::move(description)});
}

// One exchange; `body` is null for a GET, which sends none.
std::expected<void, HttpError> exchange(const wchar_t* verb, const std::string& request_url,
                                        const std::vector<std::pair<std::string, std::string>>& request_headers,
                                        const std::string* body, const HttpTimeLimits& limits,
                                        const HttpReceiver& receiver) {
    using Stage = HttpError::Stage;
    // Taken before anything else, so that parsing the address and opening the handles count
    // towards the response limit.
    const Clock::time_point started = Clock::now();
    // Has to be called directly after the failing call, since a later Windows call on this thread
    // may overwrite the code.
    auto last_error = [](Stage stage) { return failure(stage, describe_error(GetLastError())); };

    const auto wide_url = utf8_to_utf16(request_url);
    if (!wide_url) return failure(Stage::Request, "the address is not valid UTF-8");
    const std::wstring& url = *wide_url;
    // A length of -1 beside a null pointer asks for a pointer into url instead of a copy. These
    // pieces are not terminated, so they are copied below together with their lengths.
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return last_error(Stage::Request);
    const std::wstring host{parts.lpszHostName, parts.dwHostNameLength};
    std::wstring path{parts.lpszUrlPath, parts.dwUrlPathLength};
    // The query string arrives separately: "/v1/x?a=1" is split into "/v1/x" and "?a=1", and
    // WinHttpOpenRequest wants them as one.
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    // Declared in this order so that the request goes first and the session last.
    const InternetHandle session{open_session()};
    if (!session) return last_error(Stage::Request);
    // Only records host and port; the connection itself is made when the request is sent.
    const InternetHandle connection{WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0)};
    if (!connection) return last_error(Stage::Request);
    HINTERNET raw_request = WinHttpOpenRequest(connection.get(), verb, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (raw_request == nullptr) return last_error(Stage::Request);
    // Certificate checks stay at WinHTTP's defaults, which verify everything.
    AsyncRequest async{raw_request};
    if (!async.register_callback()) return last_error(Stage::Request);
    HINTERNET req = async.handle();

    // With redirects disabled, a 3xx status goes to on_head like any other.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
    // WinHTTP's own limits as a second line behind the waits below; the wait for
    // the response head has a separate option whose default is 90 s.
    const int head_ms = clamp_to_int(limits.response);
    const int silence_ms = clamp_to_int(limits.silence);
    DWORD head_ms_option = static_cast<DWORD>(head_ms);
    // The limits are for resolving, connecting, sending and receiving, in that order. The last one
    // serves both head and body, so it takes the larger value: with 30 s for the response and 60 s
    // of silence, 30 s would end a quiet body too early.
    if (!WinHttpSetTimeouts(req, head_ms, head_ms, head_ms, std::max(head_ms, silence_ms)) ||
        !WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms_option, sizeof head_ms_option)) {
        return last_error(Stage::Request);
    }

    // WinHTTP takes the headers as one string with a line end after each, built here in the order
    // given.
    std::wstring header_lines;
    for (const auto& [name, value] : request_headers) {
        header_lines += widen_bytes(name) + L": " + widen_bytes(value) + L"\r\n";
    }
    if (!header_lines.empty() && !WinHttpAddRequestHeaders(req, header_lines.c_str(), static_cast<DWORD>(-1),
                                                           WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return last_error(Stage::Request);
    }
    // Stands in for a GET's missing body, so that the sending code needs no second branch.
    const std::string no_body;
    const std::string& sent_body = body != nullptr ? *body : no_body;
    // WinHttpSendRequest takes the length as a 32-bit DWORD; the cast below would cut off anything
    // above 4,294,967,295.
    if (sent_body.size() > 0xFFFFFFFFu) return failure(Stage::Request, "the request body is too large");

    // Each step's outcome as the caller's error, or nothing when it went through.
    auto check = [&](AsyncRequest::Result r, Stage stage) -> std::optional<HttpError> {
        // WinHTTP's own limits, the second line behind the waits, read the same.
        if (r.wait == AsyncRequest::Wait::Done && (r.error == ERROR_WINHTTP_TIMEOUT || r.error == WSAETIMEDOUT)) {
            r.wait = AsyncRequest::Wait::TimedOut;
        }
        switch (r.wait) {
            case AsyncRequest::Wait::Stopped: return HttpError{stage, "stopped", true};
            case AsyncRequest::Wait::TimedOut:
                if (stage == Stage::Request) {
                    return HttpError{stage, "no response within " + format_duration(limits.response)};
                }
                return HttpError{stage, "nothing arrived for " + format_duration(limits.silence)};
            case AsyncRequest::Wait::Done: break;
        }
        if (r.error == 0) return std::nullopt;
        return HttpError{stage, describe_error(r.error)};
    };

    // One deadline covers both sending and waiting for the head: of 30 s, a send that takes 10 s
    // leaves 20 s for the answer.
    const Clock::time_point head_deadline = started + limits.response;
    const DWORD body_size = static_cast<DWORD>(sent_body.size());
    if (auto e = check(async.run(
                           [&] {
                               // body_size is passed twice, as the length of the data given here
                               // and as the total length, because the whole body goes out with
                               // this call. The const_cast is there because the parameter is not
                               // const.
                               return WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                         body_size != 0 ? const_cast<char*>(sent_body.data())
                                                                        : WINHTTP_NO_REQUEST_DATA,
                                                         body_size, body_size,
                                                         reinterpret_cast<DWORD_PTR>(nullptr)) != FALSE;
                           },
                           head_deadline, receiver.stop_requested),
                       Stage::Request)) {
        return std::unexpected(std::move(*e));
    }
    // May start only after the send has completed; when it completes in turn, status and headers
    // can be queried.
    if (auto e = check(async.run([&] { return WinHttpReceiveResponse(req, nullptr) != FALSE; }, head_deadline,
                                 receiver.stop_requested),
                       Stage::Request)) {
        return std::unexpected(std::move(*e));
    }

    HttpHead head;
    DWORD status = 0;
    DWORD status_size = sizeof status;
    // WINHTTP_QUERY_FLAG_NUMBER delivers the status as a DWORD instead of text.
    if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
        return last_error(Stage::Body);
    }
    head.status = static_cast<int>(status);
    head.content_type = query_header(req, WINHTTP_QUERY_CONTENT_TYPE);
    head.retry_after = query_header(req, WINHTTP_QUERY_RETRY_AFTER);
    if (receiver.on_head) receiver.on_head(head);

    // Each turn asks how much is ready, reads that much and passes it on. Both waits start a fresh
    // silence limit, so only a pause can time out, not the length of the body.
    while (true) {
        const auto available = async.run([&] { return WinHttpQueryDataAvailable(req, nullptr) != FALSE; },
                                         Clock::now() + limits.silence, receiver.stop_requested);
        if (auto e = check(available, Stage::Body)) return std::unexpected(std::move(*e));
        if (available.bytes == 0) return {};
        std::string& chunk = async.buffer();
        // Resizing may move the bytes, which is allowed here because the previous read has
        // completed. The buffer belongs to the Completion, so a read given up on does not write
        // into a dead stack frame.
        chunk.resize(available.bytes);
        const auto read =
            async.run([&] { return WinHttpReadData(req, chunk.data(), available.bytes, nullptr) != FALSE; },
                      Clock::now() + limits.silence, receiver.stop_requested);
        if (auto e = check(read, Stage::Body)) return std::unexpected(std::move(*e));
        if (read.bytes == 0) return {};
        // A read may bring fewer bytes than asked for, so the view covers read.bytes only, and the
        // next turn reuses its memory. When the receiver returns false the exchange counts as a
        // success, and closing the request drops the rest of the body.
        if (receiver.on_body && !receiver.on_body(std::string_view{chunk.data(), read.bytes})) return {};
    }
}

}  // namespace

void prepare_http_client() {}  // WinHTTP needs no set-up

std::expected<void, HttpError> http_post(const HttpPost& request, const HttpTimeLimits& limits,
                                         const HttpReceiver& receiver) {
    return exchange(L"POST", request.url, request.headers, &request.body, limits, receiver);
}

std::expected<void, HttpError> http_get(const HttpGet& request, const HttpTimeLimits& limits,
                                        const HttpReceiver& receiver) {
    // The null body makes exchange send none.
    return exchange(L"GET", request.url, request.headers, nullptr, limits, receiver);
}

}  // namespace penwright
