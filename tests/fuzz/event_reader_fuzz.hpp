#pragma once

// The fuzz body of the readers of a streamed answer (generation/event_reader.hpp),
// one for all of them. The bytes go through the event-stream parser as they would
// from the network; every event is read, the ones after the end included, and the
// reader must keep its promises after each one. A target names its reader and its
// service's words and calls fuzz_event_reader.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generation/event_reader.hpp"
#include "generation/event_stream.hpp"

namespace penwright::fuzz {

// What the checks know of a reader's service: the messages a failure may show the
// user, and which event may finish an answer.
struct ReaderWords {
    std::string_view bad_json_prefix;
    std::string_view api_error_prefix;
    std::string_view unexpected_response_prefix;
    std::string_view no_text_message;
    bool (*finishes)(const ServerEvent& event);
};

// How a reader stands, with text it gave: one event's or all of it.
struct ReaderSeen {
    std::string text;
    EventReader::State state;
    std::string error;
    bool may_retry;
    bool length_limit;
    TokenUsage usage;
    bool operator==(const ReaderSeen&) const = default;
};

inline ReaderSeen seen(const EventReader& reader, std::string text) {
    return {std::move(text),           reader.state(), reader.error(), reader.may_retry(),
            reader.hit_length_limit(), reader.usage()};
}

[[noreturn]] inline void broken(const char* promise) {
    std::fprintf(stderr, "event reader: broken promise: %s\n", promise);
    std::abort();
}

inline bool is_fixed_message(const ReaderWords& words, std::string_view m) {
    return m.starts_with(words.bad_json_prefix) || m == words.no_text_message ||
           m.starts_with(words.api_error_prefix) || m.starts_with(words.unexpected_response_prefix);
}

template <class Reader>
int fuzz_event_reader(const ReaderWords& words, const std::uint8_t* data, std::size_t size) {
    using State = EventReader::State;
    const std::string_view input{reinterpret_cast<const char*>(data), size};
    EventStreamParser parser;
    std::vector<ServerEvent> events;
    const bool whole_fits = parser.feed(input, events);

    Reader reader;
    std::string text;
    for (const ServerEvent& event : events) {
        const ReaderSeen before = seen(reader, {});
        const std::string piece = reader.take(event);
        const ReaderSeen after = seen(reader, piece);
        if (before.state != State::Open && after != before) {
            broken("only an open reader gives text or changes; once ended it stays as it ended");
        }
        if (before.state == State::Open && after.state == State::Finished && !words.finishes(event)) {
            broken("only the service's end event finishes the answer");
        }
        if ((after.state == State::Failed) != !after.error.empty()) broken("only a failure has a message");
        if (after.state == State::Failed && !is_fixed_message(words, after.error)) {
            broken("every failure reaches the user as one of the fixed messages");
        }
        if (after.may_retry && after.state != State::Failed) broken("only a failure may be tried again");
        if (after.usage.input.value_or(0) < 0 || after.usage.output.value_or(0) < 0) {
            broken("a token count is never negative");
        }
        text += piece;
    }

    // The same bytes in pieces whose sizes the bytes themselves choose.
    EventStreamParser pieces_parser;
    Reader pieces_reader;
    std::string pieces_text;
    bool fits = true;
    for (std::size_t at = 0; at < input.size() && fits;) {
        const std::size_t length = 1 + static_cast<unsigned char>(input[at]) % 7;
        std::vector<ServerEvent> more;
        fits = pieces_parser.feed(input.substr(at, length), more);
        for (const ServerEvent& event : more) pieces_text += pieces_reader.take(event);
        at += length;
    }
    // An event beyond the parser's size limit may trip it at another point.
    if (fits && whole_fits && seen(pieces_reader, pieces_text) != seen(reader, text)) {
        broken("the bytes in pieces give what they give in one piece");
    }
    return 0;
}

}  // namespace penwright::fuzz
