/*
 * Decodes UTF-8 that arrives in pieces into a growing list of characters, which a reader fetches
 * by position. One mutex guards the list, the held-back bytes and the end state, so writer and
 * reader may be on different threads. Characters are only added, so a reader can pass the last
 * `received` as its next position.
 */
#include "typing/text_feed.hpp"

#include "common/utf8.hpp"

namespace penwright {

namespace {

// The length of `bytes` without a character that is cut off at its end.
std::size_t complete_length(std::string_view bytes) {
    // With E2 82 at the end, the second step back meets E2, which needs 3 bytes and has 2, so both
    // are held back; once AC follows, all 3 count.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needed > back && c >= 0xC0 && c < 0xF8 ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

}  // namespace

std::shared_ptr<TextFeed> TextFeed::whole(std::string_view text) {
    auto feed = std::make_shared<TextFeed>();
    feed->append(text);
    feed->end();
    return feed;
}

void TextFeed::append(std::string_view piece) {
    const std::lock_guard lock{mutex_};
    if (ended_) return;
    partial_.append(piece);
    const std::size_t complete = complete_length(partial_);
    for (char32_t c : decode_utf8(std::string_view{partial_}.substr(0, complete))) chars_.push_back(c);
    partial_.erase(0, complete);
}

void TextFeed::end(std::string error) {
    const std::lock_guard lock{mutex_};
    // The first end wins; a later one cannot replace its error.
    if (ended_) return;
    // A character still cut off is broken for good.
    for (char32_t c : decode_utf8(partial_)) chars_.push_back(c);
    partial_.clear();
    ended_ = true;
    error_ = std::move(error);
}

std::optional<std::string> TextFeed::break_reason() {
    const std::lock_guard lock{mutex_};
    if (!ended_ || error_.empty()) return std::nullopt;
    return error_;
}

TextFeed::View TextFeed::read(std::size_t from) {
    const std::lock_guard lock{mutex_};
    View view;
    if (from < chars_.size()) view.fresh.assign(chars_.begin() + static_cast<std::ptrdiff_t>(from), chars_.end());
    view.received = chars_.size();
    view.ended = ended_;
    view.error = error_;
    return view;
}

}  // namespace penwright
