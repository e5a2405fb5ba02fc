/*
 * Runs one blocking HTTP exchange on libcurl's multi interface, so that the calling thread itself
 * decides when to give up. http_post and http_get both go through transfer_with, which sets up an
 * easy handle and then drives it in a loop, checking the stop request and the deadline between
 * steps. While curl_multi_perform runs, libcurl calls on_header and on_body on that same thread.
 * They share one Transfer with the loop, which reads from it whether the head is complete, and so
 * which deadline applies and which stage a failure belongs to.
 */
#include "generation/http_client.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include <curl/curl.h>

#include "common/format_duration.hpp"
#include "generation/ascii_case.hpp"

namespace penwright {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
// curl_slist_free_all frees from the given node onwards, so the owner must hold the first node of
// the list.
struct HeaderListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Keeps an easy handle attached to a multi handle for the length of a transfer.
class Attachment {
public:
    Attachment(CURLM* multi, CURL* easy)
        : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    // libcurl wants an easy handle removed from its multi handle before either is cleaned up.
    // transfer_with declares the Attachment after both handles, so this runs first.
    ~Attachment() {
        if (ok_) curl_multi_remove_handle(multi_, easy_);
    }
    // A copy would remove the same easy handle a second time.
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    bool ok() const { return ok_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool ok_;
};

// State shared by the loop in transfer_with and the libcurl callbacks; all of them run on the
// calling thread, so it needs no lock.
struct Transfer {
    CURL* easy = nullptr;
    const HttpReceiver* receiver = nullptr;
    HttpHead head;
    bool head_complete = false;
    // Has a meaning only once head_complete is true: complete_head sets it first, and on_body
    // renews it with each piece.
    Clock::time_point last_activity;
    // Tells a transfer that the receiver cut short from a real failure, since libcurl reports both
    // as an error.
    bool ended_by_receiver = false;
};

// The size check comes first so that the index stays in range. The colon test keeps
// "content-type-x: 1" from matching "content-type".
bool header_is(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' && starts_with_ignoring_case(line, name);
}

// Needs a line that header_is accepted, so that the name and colon are there to remove.
// "Retry-After: 5\r\n" loses 12 characters for the name and colon, then the space and the line
// end, which leaves "5".
std::string header_value(std::string_view line, std::string_view name) {
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    return std::string{line};
}

// Hands the head over at most once, at whichever comes first: the blank line of a final head, the
// first body bytes or the end of the transfer. It also starts the silence clock, so the first
// piece of the body has the full limit.
void complete_head(Transfer& t) {
    if (t.head_complete) return;
    t.head_complete = true;
    t.last_activity = Clock::now();
    // CURLINFO_RESPONSE_CODE writes a long, so the int in HttpHead cannot be passed directly.
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    t.head.status = static_cast<int>(status);
    if (t.receiver->on_head) t.receiver->on_head(t.head);
}

// libcurl calls this for one header line at a time, line end included. Returning anything but n
// would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line{data, n};
    if (line.starts_with("HTTP/")) {
        t.head = {};  // an interim 1xx head is followed by the real one
    } else if (header_is(line, "content-type")) {
        t.head.content_type = header_value(line, "content-type");
    } else if (header_is(line, "retry-after")) {
        t.head.retry_after = header_value(line, "retry-after");
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim heads end in a blank line too: a status of 100 is passed over here, while 200 or
        // 404 goes to the receiver.
        if (status >= 200) complete_head(t);
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    complete_head(t);
    t.last_activity = Clock::now();
    // Without an on_body the piece is dropped and counts as accepted.
    if (!t.receiver->on_body || t.receiver->on_body(std::string_view{data, n})) return n;
    // Returning 0 for a piece that has bytes makes libcurl stop with a write error; this flag lets
    // transfer_with turn that into success.
    t.ended_by_receiver = true;
    return 0;
}

std::unexpected<HttpError> failure(HttpError::Stage stage, std::string description) {
    return std::unexpected(HttpError{stage, std::move(description)});
}

// curl_easy_setopt is variadic and reads its argument by the type the option expects, so T passes
// the caller's type on unchanged. Numeric options need a long, hence 1L and not 1.
template <typename T>
bool set(CURL* easy, CURLoption option, T value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

// One transfer; `body` is null for a GET.
std::expected<void, HttpError> transfer_with(const std::string& url,
                                             const std::vector<std::pair<std::string, std::string>>& request_headers,
                                             const std::string* body, const HttpTimeLimits& limits,
                                             const HttpReceiver& receiver);

}  // namespace

void prepare_http_client() {
    // The first curl_easy_init would do this too, but not safely when two runs race.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

std::expected<void, HttpError> http_post(const HttpPost& request, const HttpTimeLimits& limits,
                                         const HttpReceiver& receiver) {
    // Passes a pointer even when the body is empty, because null would turn the request into a
    // GET.
    return transfer_with(request.url, request.headers, &request.body, limits, receiver);
}

std::expected<void, HttpError> http_get(const HttpGet& request, const HttpTimeLimits& limits,
                                        const HttpReceiver& receiver) {
    return transfer_with(request.url, request.headers, nullptr, limits, receiver);
}

namespace {

std::expected<void, HttpError> transfer_with(const std::string& url,
                                             const std::vector<std::pair<std::string, std::string>>& request_headers,
                                             const std::string* body, const HttpTimeLimits& limits,
                                             const HttpReceiver& receiver) {
    using Stage = HttpError::Stage;
    prepare_http_client();
    // Declared before the handles so that they outlive them, as libcurl asks.
    HeaderList headers;
    // Starts empty, so that text found here after a failure is libcurl's own, more precise than
    // the general text for the result code.
    char error_text[CURL_ERROR_SIZE] = {};
    Transfer transfer;

    const EasyHandle easy{curl_easy_init()};
    const MultiHandle multi{curl_multi_init()};
    if (!easy || !multi) return failure(Stage::Request, "could not create an HTTP client");

    // curl_slist_append returns null on failure and leaves the old list intact, so the old owner
    // keeps it. On success the old pointer is released before the reset, which would otherwise
    // free nodes that the new list still contains.
    auto add_header = [&headers](const std::string& line) {
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (list == nullptr) return false;
        (void)headers.release();
        headers.reset(list);
        return true;
    };
    // After the first failure the && skips the remaining appends, and the function returns before
    // a request with missing headers could go out.
    bool headers_ok = true;
    for (const auto& [name, value] : request_headers) {
        // "name:" with nothing after it would drop the header; "name;" sends it empty.
        headers_ok = headers_ok && add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    // Without this a body above 1 KiB waits up to a second for "100 Continue".
    headers_ok = headers_ok && add_header("Expect:");
    if (!headers_ok) return failure(Stage::Request, "out of memory for the request headers");

    transfer.easy = easy.get();
    transfer.receiver = &receiver;
    CURL* h = easy.get();
    // CURLOPT_POSTFIELDS does not copy, so the caller's body must stay alive for the whole
    // transfer. The explicit size keeps libcurl from measuring it with strlen, which would stop at
    // a zero byte.
    const bool method_ok = body != nullptr
                               ? set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())) &&
                                     set(h, CURLOPT_POSTFIELDS, body->data())
                               : set(h, CURLOPT_HTTPGET, 1L);
    // Schemes other than http and https are refused. CURLOPT_NOSIGNAL keeps libcurl from using
    // signals, which matters when transfers run on worker threads. Redirects stay off because that
    // is libcurl's default.
    const bool options_ok = method_ok && set(h, CURLOPT_URL, url.c_str()) &&
                            set(h, CURLOPT_PROTOCOLS_STR, "http,https") && set(h, CURLOPT_HTTPHEADER, headers.get()) &&
                            set(h, CURLOPT_SSL_VERIFYPEER, 1L) && set(h, CURLOPT_SSL_VERIFYHOST, 2L) &&
                            set(h, CURLOPT_NOSIGNAL, 1L) && set(h, CURLOPT_ERRORBUFFER, error_text) &&
                            set(h, CURLOPT_HEADERFUNCTION, on_header) && set(h, CURLOPT_HEADERDATA, &transfer) &&
                            set(h, CURLOPT_WRITEFUNCTION, on_body) && set(h, CURLOPT_WRITEDATA, &transfer);
    if (!options_ok) return failure(Stage::Request, "the HTTP client refused its settings");

    const Attachment attachment{multi.get(), h};
    if (!attachment.ok()) return failure(Stage::Request, "could not start the HTTP transfer");

    // The head has a deadline of its own; after it, only silence is limited.
    const Clock::time_point started = Clock::now();
    while (true) {
        int running = 0;
        // Does what can be done without waiting, callbacks included. `running` falls to 0 when the
        // transfer is over, whether it worked or not.
        if (const CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
            return failure(transfer.head_complete ? Stage::Body : Stage::Request, curl_multi_strerror(mc));
        }
        if (running == 0) break;
        if (receiver.stop_requested && receiver.stop_requested()) {
            HttpError stopped{transfer.head_complete ? Stage::Body : Stage::Request, "stopped", true};
            return std::unexpected(std::move(stopped));
        }
        // Before the head the deadline is fixed; afterwards it moves with each piece. With a
        // silence limit of 30 s, a piece that arrives at 100 s moves it to 130 s.
        const Clock::time_point deadline =
            transfer.head_complete ? transfer.last_activity + limits.silence : started + limits.response;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            if (transfer.head_complete) {
                return failure(Stage::Body, "nothing arrived for " + format_duration(limits.silence));
            }
            return failure(Stage::Request, "no response within " + format_duration(limits.response));
        }
        // Rounding up keeps a remainder of 0.4 ms from becoming a wait of 0 that spins until the
        // deadline. With 20 ms left the wait is 20 ms, with 5 s left it is 50 ms.
        const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), STOP_CHECK_INTERVAL);
        // Returns early when the socket has something to do, so the interval does not delay new
        // data.
        if (const CURLMcode mc = curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
            mc != CURLM_OK) {
            return failure(transfer.head_complete ? Stage::Body : Stage::Request, curl_multi_strerror(mc));
        }
    }

    // CURLM_OK speaks only for the multi handle; the outcome of the transfer itself comes as a
    // CURLMSG_DONE message.
    CURLcode result = CURLE_OK;
    int remaining = 0;
    while (const CURLMsg* msg = curl_multi_info_read(multi.get(), &remaining)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    // An HTTP status such as 404 is no error here, since CURLOPT_FAILONERROR is not set; the
    // receiver learns of it from the head.
    if (result != CURLE_OK && !transfer.ended_by_receiver) {
        return failure(transfer.head_complete ? Stage::Body : Stage::Request,
                       error_text[0] != '\0' ? error_text : curl_easy_strerror(result));
    }
    // A head without a body still reaches the receiver.
    if (!transfer.head_complete) complete_head(transfer);
    return {};
}

}  // namespace

}  // namespace penwright
