/*
 * Cuts incoming bytes into lines and lines into events. Whatever a call leaves unfinished, be it
 * half a line, an event's fields or a "\r" whose "\n" may follow, stays in the members for the
 * next call.
 */
#include "generation/event_stream.hpp"

namespace penwright {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

bool EventStreamParser::feed(std::string_view bytes, std::vector<ServerEvent>& out) {
    if (overflowed_) return false;
    while (!bytes.empty()) {
        // With "data: a\r" in one piece and "\n\r\n" in the next, the leading "\n" is dropped
        // here. Taken as a blank line, it would dispatch the event too early.
        if (after_cr_) {
            after_cr_ = false;
            if (bytes.front() == '\n') {
                bytes.remove_prefix(1);
                continue;
            }
        }
        const std::size_t end = bytes.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            line_.append(bytes);
            break;
        }
        line_.append(bytes.substr(0, end));
        after_cr_ = bytes[end] == '\r';
        bytes.remove_prefix(end + 1);
        take_line(line_, out);
        line_.clear();
    }
    // Measured after the bytes are taken in, so events this call completed are already in `out`
    // when it returns false.
    if (line_.size() + data_.size() > MAX_EVENT_SIZE) {
        overflowed_ = true;
        line_.clear();
        data_.clear();
        return false;
    }
    return true;
}

void EventStreamParser::take_line(std::string_view line, std::vector<ServerEvent>& out) {
    if (first_line_) {
        first_line_ = false;
        if (line.starts_with(BYTE_ORDER_MARK)) line.remove_prefix(BYTE_ORDER_MARK.size());
    }
    if (line.empty()) {
        // An event without data is no event; its type is forgotten too.
        if (has_data_) out.push_back({type_.empty() ? "message" : type_, data_});
        type_.clear();
        data_.clear();
        has_data_ = false;
        return;
    }
    if (line.front() == ':') return;  // a comment, such as a keep-alive
    const std::size_t colon = line.find(':');
    // Without a colon the whole line is the field name and its value is empty.
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    // Only one space goes; further ones belong to the value.
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "event") {
        type_ = value;
    } else if (field == "data") {
        // Tests the flag, not data_.empty(), so an empty first data line still counts: "data:"
        // then "data: x" gives "\nx".
        if (has_data_) data_.push_back('\n');
        data_.append(value);
        has_data_ = true;
    }
    // "id", "retry" and unknown fields change nothing here.
}

}  // namespace penwright
