#include "generation/stream_cleanup.hpp"

#include "generation/response_cleanup.hpp"

namespace penwright {

std::string StreamCleanup::feed(std::string_view piece) {
    std::string out;
    if (decided_) {
        pass_through(piece, out);
        return out;
    }
    held_.append(piece);
    // Cut after the last line feed: once the text up to there keeps a line, its
    // clean-up is final (the phrases and the line tests never look past a kept
    // line's end), and what follows the cut only passes through.
    const std::size_t last_lf = held_.rfind('\n');
    if (last_lf == std::string::npos || last_lf < checked_to_) return out;
    checked_to_ = last_lf + 1;
    out = clean_response(std::string_view{held_}.substr(0, last_lf + 1), instructions_);
    if (out.empty()) return out;
    decided_ = true;
    // The cut's line feed ended a kept line; it shows once another line follows.
    pending_line_feed_ = true;
    const std::string rest = held_.substr(last_lf + 1);
    held_.clear();
    held_.shrink_to_fit();
    pass_through(rest, out);
    return out;
}

std::string StreamCleanup::finish() {
    if (!decided_) {
        decided_ = true;
        std::string out = clean_response(held_, instructions_);
        held_.clear();
        return out;
    }
    // A carriage return at the very end stays; a final line feed opens no line.
    std::string out = pending_cr_ ? "\r" : "";
    pending_cr_ = false;
    pending_line_feed_ = false;
    return out;
}

// Lines end at "\n", a "\r" right before it is dropped, and the last "\n" of the
// answer is not shown: exactly how clean_response joins the lines after the first.
void StreamCleanup::pass_through(std::string_view text, std::string& out) {
    for (const char c : text) {
        if (c == '\n') {
            pending_cr_ = false;
            if (pending_line_feed_) out.push_back('\n');
            pending_line_feed_ = true;
            continue;
        }
        if (pending_line_feed_) {
            out.push_back('\n');
            pending_line_feed_ = false;
        }
        if (pending_cr_) out.push_back('\r');
        pending_cr_ = c == '\r';
        if (!pending_cr_) out.push_back(c);
    }
}

}  // namespace penwright
