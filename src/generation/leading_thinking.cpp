/*
 * Removes a reasoning block from the front of a model's answer, either in one call on the whole
 * text or piece by piece through a small state machine. Both ways share the tag table and the
 * blank trimming, so a change to either affects both alike. In the stream, feed moves the phase
 * only forward, from Start through Thinking and After to Answer, or straight from Start to Answer
 * when no tag opens the text. finish must come last, since it releases what is still held.
 */
#include "generation/leading_thinking.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace penwright {

namespace {

constexpr std::string_view BLANKS = " \t\r\n";

struct ThinkingTags {
    std::string_view opening;
    std::string_view closing;
};
// Neither opening tag begins the other, so at most one matches a start.
constexpr std::array<ThinkingTags, 2> TAGS{{{"<think>", "</think>"}, {"<thinking>", "</thinking>"}}};

std::string_view without_leading_blanks(std::string_view text) {
    const std::size_t start = text.find_first_not_of(BLANKS);
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

}  // namespace

AnswerAfterThinking drop_leading_thinking(std::string_view answer) {
    const std::string_view start = without_leading_blanks(answer);
    for (const ThinkingTags& tags : TAGS) {
        if (!start.starts_with(tags.opening)) continue;
        const std::size_t close = start.find(tags.closing, tags.opening.size());
        if (close == std::string_view::npos) return {{}, true};
        return {std::string{without_leading_blanks(start.substr(close + tags.closing.size()))}};
    }
    // The untrimmed `answer` goes back, not `start`, so blanks before ordinary text survive.
    return {std::string{answer}};
}

std::string LeadingThinkingStream::feed(std::string_view piece) {
    std::string out;
    std::string rest;  // what follows a tag within this piece, fed on
    // One piece can pass through several phases: a phase that consumes it empties `piece`, and one
    // that finds a tag sets it to the remainder for another round.
    while (!piece.empty()) {
        switch (phase_) {
            case Phase::Answer: out.append(piece); return out;
            case Phase::Start: {
                held_.append(piece);
                piece = {};
                const std::string_view start = without_leading_blanks(held_);
                if (start.empty()) break;
                const auto opened = std::ranges::find_if(
                    TAGS, [start](const ThinkingTags& tags) { return start.starts_with(tags.opening); });
                if (opened != TAGS.end()) {
                    phase_ = Phase::Thinking;
                    began_ = true;
                    closing_tag_ = opened->closing;
                    // `start` views `held_`, so the remainder must be copied into `rest` before
                    // `held_` is cleared.
                    rest = start.substr(opened->opening.size());
                    held_.clear();
                    piece = rest;
                    break;
                }
                // Still the beginning of an opening tag: wait for more.
                if (std::ranges::any_of(TAGS, [start](const ThinkingTags& tags) {
                        // With "<thi" held both tags are still possible; "<thin" leaves only
                        // "<thinking>", and "<this" matches neither and is released as answer.
                        return start.size() < tags.opening.size() && tags.opening.starts_with(start);
                    })) {
                    break;
                }
                phase_ = Phase::Answer;
                out.append(held_);
                held_.clear();
                held_.shrink_to_fit();
                break;
            }
            case Phase::Thinking: {
                held_.append(piece);
                piece = {};
                const std::size_t close = held_.find(closing_tag_);
                if (close == std::string::npos) {
                    // Only a tail shorter than the tag can be the start of it.
                    const std::size_t keep = std::min(held_.size(), closing_tag_.size() - 1);
                    // For the 8-byte "</think>" at most 7 bytes stay: "abc</thi" shrinks to
                    // "bc</thi", and a following "nk>" completes the tag.
                    held_.erase(0, held_.size() - keep);
                    break;
                }
                phase_ = Phase::After;
                rest = held_.substr(close + closing_tag_.size());
                held_.clear();
                piece = rest;
                break;
            }
            case Phase::After: {
                const std::size_t text = piece.find_first_not_of(BLANKS);
                if (text == std::string_view::npos) return out;
                phase_ = Phase::Answer;
                piece.remove_prefix(text);
                break;
            }
        }
    }
    return out;
}

std::string LeadingThinkingStream::finish() {
    std::string out;
    // Text held at the end, such as blanks alone or "<thi", never became a block, so it belongs to
    // the answer.
    if (phase_ == Phase::Start) out = std::exchange(held_, {});
    if (phase_ == Phase::Thinking) unclosed_ = true;
    held_.clear();
    phase_ = Phase::Answer;
    return out;
}

}  // namespace penwright
