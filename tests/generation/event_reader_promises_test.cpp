/*
 * Runs one shared table of streams against a service's event reader and checks the text, the state
 * and the error it ends with. A case is written as Steps that name no service. events_of turns
 * them into ServerEvents with the service's EventReaderWords, and expected_of puts the expected
 * error into the same service's words. The first test hands the events straight to the reader. The
 * second writes them out as event-stream bytes and sends those through EventStreamParser in
 * pieces, so parser and reader are checked together. A ReaderPromise carries the words and an
 * index into the table, which both tests use to find their case.
 */
#include "event_reader_promises.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "generation/event_stream.hpp"

namespace penwright::testing {
namespace {

using State = EventReader::State;

// One part of a stream in the words every service has; an Event is given as it is.
struct Step {
    enum class Kind { Opening, Text, Stopped, StoppedAtLimit, End, ServiceError, Broken, NoAnswer, Event };
    Kind kind;
    std::string detail;  // the text of a Text, the JSON of a ServiceError, the data of an Event
    std::string type;    // the type of an Event
};

const Step OPENING{Step::Kind::Opening, {}, {}};
const Step STOPPED{Step::Kind::Stopped, {}, {}};
const Step STOPPED_AT_LIMIT{Step::Kind::StoppedAtLimit, {}, {}};
const Step END{Step::Kind::End, {}, {}};
const Step BROKEN{Step::Kind::Broken, {}, {}};
const Step NO_ANSWER{Step::Kind::NoAnswer, {}, {}};
// The text is given as it stands inside a JSON string, escapes included: "Sam,\\nHi." holds a
// backslash and an n here, and the case expects a line feed back from the reader.
Step text(std::string json_text) { return {Step::Kind::Text, std::move(json_text), {}}; }
Step service_error(std::string json) { return {Step::Kind::ServiceError, std::move(json), {}}; }
Step event(std::string type, std::string data) { return {Step::Kind::Event, std::move(data), std::move(type)}; }

// A busy service, in the shape both services use; either may be asked again then.
const std::string OVERLOADED = R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";

// How a case ends; a failure's message is in the words of the reader's service.
enum class Failure { None, ServiceError, Broken, NoText };
struct Expected {
    std::string text;
    // Open is the expected state where the stream just stops: a cut sets no error in the reader,
    // even after a stop reason. Finished needs the End step.
    State state;
    Failure failure = Failure::None;
    // Used for Failure::ServiceError alone; Broken and NoText take their whole message from the
    // service's words.
    std::string error_detail = {};  // after the service's error prefix
    bool may_retry = false;
    bool length_limit = false;
};

struct SharedReaderCase {
    const char* name;
    std::vector<Step> steps;
    Expected expected;
};

// The table is built on the first call and later calls return the same vector, so an index stored
// in a ReaderPromise keeps meaning the same case for the whole run.
const std::vector<SharedReaderCase>& shared_cases() {
    static const std::vector<SharedReaderCase> cases{
        {"CompleteAnswer",
         {OPENING, text("Dear "), text("Sam,\\nHi."), STOPPED, END},
         {"Dear Sam,\nHi.", State::Finished}},
        {"TextIsUnescaped",
         {OPENING, text(R"(Gr\u00fc\u00dfe, \"Sam\"\t\/)"), STOPPED, END},
         {"Grüße, \"Sam\"\t/", State::Finished}},
        {"LengthLimit",
         {OPENING, text("Dear"), STOPPED_AT_LIMIT, END},
         {"Dear", State::Finished, Failure::None, {}, false, true}},
        {"EndWithoutAStopReasonIsStillTheEnd", {OPENING, text("Dear"), END}, {"Dear", State::Finished}},
        {"EmptyAnswer", {OPENING, STOPPED, END}, {"", State::Finished}},
        {"EndWithoutAnyAnswer", {NO_ANSWER}, {"", State::Failed, Failure::NoText}},
        {"CutInTheText", {OPENING, text("Dear")}, {"Dear", State::Open}},
        {"CutAfterTheStopReason", {OPENING, text("Dear"), STOPPED}, {"Dear", State::Open}},
        {"UnknownEventsAreSkipped",
         {event("future_event", "not even json"), OPENING, event("message", "{}"), text("a"), STOPPED, END},
         {"a", State::Finished}},
        {"ErrorBeforeText",
         {OPENING, service_error(OVERLOADED)},
         {"", State::Failed, Failure::ServiceError, "Overloaded. Try again in a moment.", true}},
        {"ErrorAfterTextEndsTheStream",
         {OPENING, text("Dear"), service_error(OVERLOADED), text(" Sam"), STOPPED_AT_LIMIT, END},
         {"Dear", State::Failed, Failure::ServiceError, "Overloaded. Try again in a moment.", true}},
        {"ErrorAsAPlainString",
         {service_error(R"({"error":"model 'x' not found"})")},
         {"", State::Failed, Failure::ServiceError, "model 'x' not found"}},
        {"NamedErrorWithoutJson",
         {event("error", "upstream went away")},
         {"", State::Failed, Failure::ServiceError, "upstream went away"}},
        {"AnswerEventWithoutJson", {OPENING, text("a"), BROKEN, text("b")}, {"a", State::Failed, Failure::Broken}},
        {"NothingAfterTheEndCounts",
         {OPENING, text("a"), STOPPED, END, text("b"), event("message", "garbage"), service_error(OVERLOADED), BROKEN},
         {"a", State::Finished}},
        {"TheLengthLimitStaysAfterTheEnd",
         {OPENING, text("a"), STOPPED_AT_LIMIT, END, STOPPED, END},
         {"a", State::Finished, Failure::None, {}, false, true}},
        {"NoLengthLimitAfterTheEnd", {OPENING, text("a"), STOPPED, END, STOPPED_AT_LIMIT, END}, {"a", State::Finished}},
        {"NothingAfterAFailureCounts",
         {NO_ANSWER, OPENING, text("a"), STOPPED_AT_LIMIT, END},
         {"", State::Failed, Failure::NoText}},
    };
    return cases;
}

// at() throws on an index outside the table, where [] would read past its end.
const SharedReaderCase& shared_case(const ReaderPromise& promise) { return shared_cases().at(promise.shared_case); }

// Translates the steps in order. Opening, Stopped, StoppedAtLimit and NoAnswer are lists in the
// words, so a service may need several events for one step; the other kinds give exactly one
// event.
std::vector<ServerEvent> events_of(const ReaderPromise& promise) {
    const EventReaderWords& words = *promise.words;
    std::vector<ServerEvent> events;
    const auto append = [&events](const std::vector<ServerEvent>& more) {
        events.insert(events.end(), more.begin(), more.end());
    };
    for (const Step& step : shared_case(promise).steps) {
        switch (step.kind) {
            case Step::Kind::Opening: append(words.opening); break;
            case Step::Kind::Text: events.push_back(words.text(step.detail)); break;
            case Step::Kind::Stopped: append(words.stopped); break;
            case Step::Kind::StoppedAtLimit: append(words.stopped_at_limit); break;
            case Step::Kind::End: events.push_back(words.end); break;
            case Step::Kind::ServiceError: events.push_back({words.error_type, step.detail}); break;
            case Step::Kind::Broken: events.push_back(words.broken); break;
            case Step::Kind::NoAnswer: append(words.no_answer); break;
            // Type and data go in unchanged, which lets a case send what the words don't cover,
            // such as the type "message" with the data "garbage" after the end.
            case Step::Kind::Event: events.push_back({step.type, step.detail}); break;
        }
    }
    return events;
}

ReaderOutcome expected_of(const ReaderPromise& promise) {
    const EventReaderWords& words = *promise.words;
    const Expected& e = shared_case(promise).expected;
    std::string error;
    switch (e.failure) {
        case Failure::None: break;
        // The prefix belongs to the service and the detail to the case, so one row of the table
        // serves services that introduce their errors differently.
        case Failure::ServiceError: error = std::string{words.api_error_prefix}.append(e.error_detail); break;
        case Failure::Broken: error = words.broken_message; break;
        case Failure::NoText: error = words.no_text_message; break;
    }
    return {e.text, e.state, error, e.may_retry, e.length_limit};
}

// The events as a server sends them.
std::string as_event_stream(const std::vector<ServerEvent>& events) {
    std::string bytes;
    for (const ServerEvent& event : events) {
        // An event without a type line is read as "message", so that type is left out and the
        // default gets exercised too.
        if (event.type != "message") bytes.append("event: ").append(event.type).append("\n");
        std::size_t from = 0;
        // Writes one data line for each line of the data: "a\nb" becomes "data: a" and "data: b",
        // which the parser joins again with a line feed. Empty data still gets one data line,
        // because an event without any is not dispatched.
        while (true) {
            const std::size_t line_end = event.data.find('\n', from);
            // On the last line line_end is npos, and the count is then larger than what is left;
            // append stops at the end of the data.
            bytes.append("data: ").append(event.data, from, line_end - from).append("\n");
            if (line_end == std::string::npos) break;
            from = line_end + 1;
        }
        // The blank line is what dispatches the event.
        bytes.append("\n");
    }
    return bytes;
}

// Reads the bytes as the exchange does: each piece parsed, its events handed on.
ReaderOutcome follow_bytes(EventReader& reader, std::string_view bytes, std::size_t piece_size) {
    EventStreamParser parser;
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += piece_size) {
        // feed adds to the vector it is given, so each piece gets a new one; otherwise the reader
        // would take earlier events again.
        std::vector<ServerEvent> events;
        EXPECT_TRUE(parser.feed(bytes.substr(at, piece_size), events));
        for (const ServerEvent& event : events) text += reader.take(event);
    }
    return {text, reader.state(), reader.error(), reader.may_retry(), reader.hit_length_limit()};
}

}  // namespace

void PrintTo(const ReaderPromise& promise, std::ostream* os) { *os << shared_case(promise).name; }

// The promises keep a pointer to words, which must therefore outlive the tests made from them.
std::vector<ReaderPromise> promises_for(const EventReaderWords& words) {
    std::vector<ReaderPromise> promises;
    for (std::size_t i = 0; i < shared_cases().size(); ++i) promises.push_back({&words, i});
    return promises;
}

// GoogleTest makes the case's name part of the test's name, so names in the table must be unique
// and hold only letters, digits and underscores.
std::string promise_name(const ::testing::TestParamInfo<ReaderPromise>& info) { return shared_case(info.param).name; }

TEST_P(EventReaderPromises, GiveTheTextAndTheEnd) {
    const std::unique_ptr<EventReader> reader = GetParam().words->make();
    EXPECT_EQ(follow(*reader, events_of(GetParam())), expected_of(GetParam()));
}

// The bytes come from the network in pieces of any size; the reader sees the same
// events and ends the same.
TEST_P(EventReaderPromises, GiveTheSameFromTheBytesInPiecesOfAnySize) {
    const std::string bytes = as_event_stream(events_of(GetParam()));
    const ReaderOutcome expected = expected_of(GetParam());
    // Goes from single bytes up to the whole stream in one piece, so a split falls at every
    // position at least once.
    for (std::size_t piece_size = 1; piece_size <= bytes.size(); ++piece_size) {
        // A reader keeps its state after the end and ignores what follows, so each piece size
        // needs a new one.
        const std::unique_ptr<EventReader> reader = GetParam().words->make();
        // ASSERT stops at the first size that fails, which keeps one fault from being reported for
        // hundreds of sizes.
        ASSERT_EQ(follow_bytes(*reader, bytes, piece_size), expected) << "in pieces of " << piece_size << " bytes";
    }
}

}  // namespace penwright::testing
