#include "generation/http_client.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include <curl/curl.h>

namespace penwright {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Keeps an easy handle attached to a multi handle for the length of a transfer.
class Attachment {
public:
    Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    ~Attachment() {
        if (ok_) curl_multi_remove_handle(multi_, easy_);
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    bool ok() const { return ok_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool ok_;
};

struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    bool head_complete = false;
    Clock::time_point head_completed_at;
    bool too_large = false;
};

void mark_head_complete(Transfer& t) {
    if (!t.head_complete) {
        t.head_complete = true;
        t.head_completed_at = Clock::now();
    }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line{data, n};
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        // An interim 1xx head is followed by the real one.
        if (status >= 200) mark_head_complete(t);
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    mark_head_complete(t);
    if (t.body.size() + n > MAX_RESPONSE_BODY) {
        t.too_large = true;
        return 0;
    }
    t.body.append(data, n);
    return n;
}

void initialise_curl_once() {
    // The first curl_easy_init would do this too, but not safely when two runs race.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

std::string format_duration(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

std::unexpected<HttpError> failure(HttpError::Stage stage, std::string description) {
    return std::unexpected(HttpError{stage, std::move(description)});
}

template <typename T>
bool set(CURL* easy, CURLoption option, T value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

}  // namespace

std::expected<HttpResponse, HttpError> http_post(const HttpPost& request) {
    using Stage = HttpError::Stage;
    initialise_curl_once();
    // Declared before the handles so that they outlive them, as libcurl asks.
    HeaderList headers;
    char error_text[CURL_ERROR_SIZE] = {};
    Transfer transfer;

    const EasyHandle easy{curl_easy_init()};
    const MultiHandle multi{curl_multi_init()};
    if (!easy || !multi) return failure(Stage::Request, "could not create an HTTP client");

    auto add_header = [&headers](const std::string& line) {
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (list == nullptr) return false;
        (void)headers.release();
        headers.reset(list);
        return true;
    };
    bool headers_ok = true;
    for (const auto& [name, value] : request.headers) {
        // "name:" with nothing after it would drop the header; "name;" sends it empty.
        headers_ok = headers_ok && add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    // Without this a body above 1 KiB waits up to a second for "100 Continue".
    headers_ok = headers_ok && add_header("Expect:");
    if (!headers_ok) return failure(Stage::Request, "out of memory for the request headers");

    transfer.easy = easy.get();
    CURL* h = easy.get();
    const bool options_ok =
        set(h, CURLOPT_URL, request.url.c_str()) && set(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
        set(h, CURLOPT_HTTPHEADER, headers.get()) &&
        set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) &&
        set(h, CURLOPT_POSTFIELDS, request.body.data()) && set(h, CURLOPT_SSL_VERIFYPEER, 1L) &&
        set(h, CURLOPT_SSL_VERIFYHOST, 2L) && set(h, CURLOPT_NOSIGNAL, 1L) &&
        set(h, CURLOPT_ERRORBUFFER, error_text) && set(h, CURLOPT_HEADERFUNCTION, on_header) &&
        set(h, CURLOPT_HEADERDATA, &transfer) && set(h, CURLOPT_WRITEFUNCTION, on_body) &&
        set(h, CURLOPT_WRITEDATA, &transfer);
    if (!options_ok) return failure(Stage::Request, "the HTTP client refused its settings");

    const Attachment attachment{multi.get(), h};
    if (!attachment.ok()) return failure(Stage::Request, "could not start the HTTP transfer");

    // Two deadlines in turn: one for the head, then one for the body counted from the head's end.
    const Clock::time_point started = Clock::now();
    while (true) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
            return failure(transfer.head_complete ? Stage::Body : Stage::Request, curl_multi_strerror(mc));
        }
        if (running == 0) break;
        const Clock::time_point deadline = transfer.head_complete
                                               ? transfer.head_completed_at + request.body_timeout
                                               : started + request.response_timeout;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            if (transfer.head_complete) {
                return failure(Stage::Body, "the response body did not arrive in full within " +
                                                format_duration(request.body_timeout));
            }
            return failure(Stage::Request, "no response within " + format_duration(request.response_timeout));
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        const int wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 1000));
        if (const CURLMcode mc = curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr); mc != CURLM_OK) {
            return failure(transfer.head_complete ? Stage::Body : Stage::Request, curl_multi_strerror(mc));
        }
    }

    CURLcode result = CURLE_OK;
    int remaining = 0;
    while (const CURLMsg* msg = curl_multi_info_read(multi.get(), &remaining)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    if (result != CURLE_OK) {
        const Stage stage = transfer.head_complete ? Stage::Body : Stage::Request;
        if (transfer.too_large) {
            return failure(stage, "the response body is larger than " + std::to_string(MAX_RESPONSE_BODY >> 20) + " MiB");
        }
        return failure(stage, error_text[0] != '\0' ? error_text : curl_easy_strerror(result));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(transfer.body)};
}

}  // namespace penwright
