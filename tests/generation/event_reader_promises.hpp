#pragma once

// The promises every reader of a streamed answer keeps (generation/event_reader.hpp),
// written once in event_reader_promises_test.cpp over the parts every answer has:
// it opens, brings text, says why it stopped and ends, or fails. A reader's test
// file names those parts in its service's events (EventReaderWords) and runs the
// shared cases with
//
//   INSTANTIATE_TEST_SUITE_P(Reader, EventReaderPromises, ::testing::ValuesIn(promises_for(WORDS)),
//                            promise_name);
//
// and keeps the cases only its service has to itself.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "generation/event_reader.hpp"

namespace penwright::testing {

// What a reader made of the events it was given: the text it passed on and how it ended.
struct ReaderOutcome {
    std::string text;
    EventReader::State state = EventReader::State::Open;
    std::string error;
    bool may_retry = false;
    bool length_limit = false;

    bool operator==(const ReaderOutcome&) const = default;
    friend void PrintTo(const ReaderOutcome& o, std::ostream* os) {
        *os << ::testing::PrintToString(o.text) << " state " << static_cast<int>(o.state) << " error "
            << ::testing::PrintToString(o.error) << " retry " << o.may_retry << " limit " << o.length_limit;
    }
};

// Hands every event to the reader, those after the end included.
inline ReaderOutcome follow(EventReader& reader, const std::vector<ServerEvent>& events) {
    std::string text;
    for (const ServerEvent& event : events) text += reader.take(event);
    return {text, reader.state(), reader.error(), reader.may_retry(), reader.hit_length_limit()};
}

// One service's events for the parts every streamed answer has.
struct EventReaderWords {
    std::unique_ptr<EventReader> (*make)();
    // Before the first text: the answer opens (a keep-alive may come along).
    std::vector<ServerEvent> opening;
    // An event adding a piece of text, written as it stands inside a JSON string.
    ServerEvent (*text)(const std::string& json_text);
    // Why the answer stopped: its end of turn, or the token limit.
    std::vector<ServerEvent> stopped;
    std::vector<ServerEvent> stopped_at_limit;
    // The event after which the answer is complete.
    ServerEvent end;
    // The type of the events that bring the service's errors.
    std::string error_type;
    // A whole stream that ends before any answer began.
    std::vector<ServerEvent> no_answer;
    // An event of the answer whose JSON is cut off, and the message it fails with.
    ServerEvent broken;
    std::string broken_message;
    // How the service's errors begin, and the message of an end without an answer.
    std::string_view api_error_prefix;
    std::string_view no_text_message;
};

// One of the shared cases, for the reader with these words.
struct ReaderPromise {
    const EventReaderWords* words;
    std::size_t shared_case;
};
void PrintTo(const ReaderPromise& promise, std::ostream* os);

// Every shared case for the reader with these words.
std::vector<ReaderPromise> promises_for(const EventReaderWords& words);
// The case's name, for test listings.
std::string promise_name(const ::testing::TestParamInfo<ReaderPromise>& info);

class EventReaderPromises : public ::testing::TestWithParam<ReaderPromise> {};

}  // namespace penwright::testing
