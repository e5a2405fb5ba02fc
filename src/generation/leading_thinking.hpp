#pragma once

#include <string>
#include <string_view>

namespace penwright {

// Local reasoning models served through the OpenAI-compatible protocol write their
// reasoning into the answer itself, as a block "<think>...</think>" (or
// "<thinking>...</thinking>") before it. Only a block at the very start counts
// (blanks before it allowed): a tag later in the answer is the answer's own text.

// An answer with its leading block dropped.
struct AnswerAfterThinking {
    std::string text;
    // The answer began with a block that never closed: the model gave nothing else.
    bool unclosed = false;

    bool operator==(const AnswerAfterThinking&) const = default;
};

// The answer without its leading think block and the blanks and blank lines after
// the block; an answer without one comes back unchanged. Pure; any bytes give a value.
AnswerAfterThinking drop_leading_thinking(std::string_view answer);

// drop_leading_thinking for an answer that arrives in pieces. The start is held
// back until it is certain whether it opens a block; a block is followed through
// to its closing tag keeping only the few bytes that may begin that tag, so a long
// one costs no memory; after it the text passes through as it arrives. Whatever
// the pieces, everything returned by feed and finish, joined, equals the text of
// drop_leading_thinking of the whole answer, and unclosed() its `unclosed`.
class LeadingThinkingStream {
public:
    // The text that this piece makes certain to be answer, not thinking.
    std::string feed(std::string_view piece);
    // The rest, once the answer is complete.
    std::string finish();

    // A leading block has begun (and may have closed since).
    bool began() const { return began_; }
    // Inside the leading block now.
    bool thinking() const { return phase_ == Phase::Thinking; }
    // Once finished: the block never closed.
    bool unclosed() const { return unclosed_; }

private:
    enum class Phase {
        Start,     // blanks and the start of an opening tag, held
        Thinking,  // inside the block
        After,     // the block closed; blanks after it are dropped
        Answer,    // passing through
    };

    Phase phase_ = Phase::Start;
    // Start: the text so far. Thinking: the last bytes, which may begin the closing tag.
    std::string held_;
    std::string_view closing_tag_;
    bool began_ = false;
    bool unclosed_ = false;
};

}  // namespace penwright
