// The service's errors as a real client meets them: in words, with a hint, and
// tried again where the service asks for it and nothing was passed on yet.

#include "exchange_fixture.hpp"

namespace penwright {
namespace {

using namespace penwright::testing;

// One answer with an error status and what the user must see of it. The tests name a case by its
// first member, which is what PrintTo writes.
struct StatusCase {
    const char* name;
    int status;
    const char* type;
    const char* message;
    // The whole error text: "Claude API error: " and the service's message. Only the 429 and 529
    // rows add ". Try again in a moment.", so "Overloaded" becomes "Claude API error: Overloaded.
    // Try again in a moment."
    std::string expected;
    std::size_t requests;  // 3 where the status is tried again twice
    // A row that leaves this out still checks it: 403 must give no hint, although its message
    // speaks of the API key.
    ServiceHint hint = ServiceHint::Nothing;
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class ServiceError : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ServiceError, ReachesTheUserInWords) {
    const StatusCase& c = GetParam();
    // One reply is scripted, yet the rows that are tried again expect three requests, so the same
    // error has to meet each attempt.
    LoopbackServer server{{{{error_response(c.status, c.type, c.message)}}}};
    expect_seen(ask(config_for(server.base_url())), {How::Broken, c.expected, "", c.hint});
    EXPECT_EQ(server.requests().size(), c.requests);
}

// 429, 500 and 529 are sent three times, the first request and two retries. 401, 403, 404 and 413
// end the run after one, since asking again would meet the same refusal.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ServiceError,
    ::testing::Values(
        StatusCase{"KeyRefused", 401, "authentication_error", "invalid x-api-key",
                   "Claude API error: invalid x-api-key", 1, ServiceHint::Key},
        StatusCase{"Forbidden", 403, "permission_error", "Your API key does not have permission",
                   "Claude API error: Your API key does not have permission", 1},
        StatusCase{"ModelUnknown", 404, "not_found_error", "model: claude-nothing",
                   "Claude API error: model: claude-nothing", 1, ServiceHint::Model},
        StatusCase{"TooLarge", 413, "request_too_large", "Request exceeds the maximum allowed number of bytes.",
                   "Claude API error: Request exceeds the maximum allowed number of bytes.", 1},
        StatusCase{"RateLimit", 429, "rate_limit_error", "Number of request tokens has exceeded your rate limit",
                   "Claude API error: Number of request tokens has exceeded your rate limit. Try again in a moment.",
                   3},
        StatusCase{"InternalError", 500, "api_error", "Internal server error",
                   "Claude API error: Internal server error", 3},
        StatusCase{"Overloaded", 529, "overloaded_error", "Overloaded",
                   "Claude API error: Overloaded. Try again in a moment.", 3}));

// The requests of a run and the waits between them. The default waits are 0.1 s
// and 0.3 s here (config_for).
struct RetryCase {
    const char* name;
    std::vector<Reply> replies;
    Expected expected;
    // Between one request and the next: at least the first, less than the second.
    std::vector<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> gaps;
    friend void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }
};

class Retry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(Retry, WaitsAndTriesAgainAsTheServiceAsks) {
    const RetryCase& c = GetParam();
    LoopbackServer server{c.replies};
    const Seen r = ask(config_for(server.base_url()));
    expect_seen(r, c.expected);
    const auto requests = server.requests();
    // Each gap lies between two requests, so two gaps mean three requests. This has to be an
    // ASSERT: the loop below reads requests[i + 1] and would run past the end of a shorter list.
    ASSERT_EQ(requests.size(), c.gaps.size() + 1);
    for (std::size_t i = 0; i < c.gaps.size(); ++i) {
        // Measured at the server from arrival to arrival, so it holds the time of the first answer
        // as well as the wait. The upper bounds leave room for that.
        const auto gap = requests[i + 1].arrived - requests[i].arrived;
        EXPECT_GE(gap, c.gaps[i].first) << "before request " << i + 2;
        EXPECT_LT(gap, c.gaps[i].second) << "before request " << i + 2;
    }
    // Without a second request there is no gap to measure, so the whole run is timed instead. A
    // client that sat out a wait before giving up would fail here.
    if (c.gaps.empty()) {
        EXPECT_LT(r.took(), 1s);
    }
}

// The error comes as an event inside a stream that has already begun, not as a status. No text
// precedes it, so the run may still start over.
const std::string OVERLOADED =
    std::string{EVENT_STREAM_HEAD} + message_opening() + error_event("overloaded_error", "Overloaded");

// A Retry-After of 1 replaces the default first wait: a gap of 100 ms would miss the lower bound
// of 1 s. One of 3600 ends the run with the error at once.
INSTANTIATE_TEST_SUITE_P(
    Waits, Retry,
    ::testing::Values(
        RetryCase{"AsLongAsRetryAfterSays",
                  {{{error_response(529, "overloaded_error", "Overloaded", "retry-after: 1\r\n")}},
                   streamed_answer("Dear Sam,\nHi.")},
                  {How::Complete, "", "Dear Sam,\nHi."},
                  {{1s, 2s}}},
        RetryCase{"TheFirstThenTheSecondWaitWithoutRetryAfter",
                  {{{error_response(429, "rate_limit_error", "Slow down")}},
                   {{error_response(500, "api_error", "Oops")}},
                   streamed_answer("Dear Sam,\nHi.")},
                  {How::Complete, "", "Dear Sam,\nHi."},
                  {{100ms, 1s}, {300ms, 1200ms}}},
        RetryCase{"AfterAnOverloadedEventBeforeAnyText",
                  {{{OVERLOADED}}, streamed_answer("Dear Sam,\nHi.")},
                  {How::Complete, "", "Dear Sam,\nHi."},
                  {{100ms, 1s}}},
        RetryCase{"NotWhenTheWaitIsLongerThanAMinute",
                  {{{error_response(429, "rate_limit_error", "Slow down", "Retry-After: 3600\r\n")}}},
                  {How::Broken, "Claude API error: Slow down. Try again in a moment.", ""},
                  {}},
        RetryCase{"NotAfterTextWasPassedOn",
                  {{{std::string{EVENT_STREAM_HEAD} + message_opening() + text_delta("Dear Sam,\nThe cake"), 100ms},
                    {error_event("overloaded_error", "Overloaded")}}},
                  {How::Broken, "Claude API error: Overloaded. Try again in a moment.", "Dear Sam,\nThe cake"},
                  {}},
        RetryCase{"TwiceAtMost",
                  {{{OVERLOADED}}},
                  {How::Broken, "Claude API error: Overloaded. Try again in a moment.", ""},
                  {{100ms, 1s}, {300ms, 1200ms}}}));

}  // namespace
}  // namespace penwright
