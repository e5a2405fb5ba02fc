#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace penwright {

// One dispatched server-sent event: its type ("message" when none was named) and
// its data lines joined with "\n".
struct ServerEvent {
    std::string type;
    std::string data;
    bool operator==(const ServerEvent&) const = default;
};

// Events larger than this end the stream as broken instead of filling memory.
inline constexpr std::size_t MAX_EVENT_SIZE = 1u << 20;

// Reads a text/event-stream: lines end with "\r\n", "\n" or "\r"; "event" and
// "data" fields are taken, comments and other fields are skipped, a blank line
// dispatches. Fed the bytes in pieces of any size, it gives the same events.
class EventStreamParser {
public:
    // Appends the events that `bytes` completes to `out`. False once an event grew
    // beyond MAX_EVENT_SIZE; the parser then takes nothing more.
    bool feed(std::string_view bytes, std::vector<ServerEvent>& out);

private:
    void take_line(std::string_view line, std::vector<ServerEvent>& out);

    std::string line_;
    std::string type_;
    std::string data_;
    bool has_data_ = false;
    bool after_cr_ = false;   // a "\n" right after a "\r" ends no further line
    bool first_line_ = true;  // may start with a byte-order mark, which is skipped
    bool overflowed_ = false;
};

}  // namespace penwright
