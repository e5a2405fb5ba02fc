#pragma once

#include <string>
#include <string_view>

namespace penwright {

// clean_response for an answer that arrives in pieces. Both stages only look at
// the start of the answer, so the text is held back until its first kept line is
// complete (or the answer ended); from then on it passes through as it arrives,
// with only the line-end handling of clean_response applied. Whatever the pieces,
// everything returned by feed and finish, joined, equals clean_response of the
// whole answer.
class StreamCleanup {
public:
    explicit StreamCleanup(std::string instructions) : instructions_(std::move(instructions)) {}

    // The cleaned text that this piece makes certain (often empty at the start).
    std::string feed(std::string_view piece);
    // The rest, once the answer is complete.
    std::string finish();

private:
    void pass_through(std::string_view text, std::string& out);

    std::string instructions_;
    std::string held_;            // the start, while undecided
    std::size_t checked_to_ = 0;  // held_ holds no line feed before this
    bool decided_ = false;
    bool pending_line_feed_ = false;  // shown only once another line follows
    bool pending_cr_ = false;         // dropped if a line feed follows
};

}  // namespace penwright
