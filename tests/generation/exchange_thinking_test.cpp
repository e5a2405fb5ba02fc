// A reasoning model's leading think block through the whole exchange, from either
// service: never typed, told to the caller while it streams, and an answer that
// was only thinking ends in words.

#include "exchange_fixture.hpp"
#include "standin_api_server/chat_replies.hpp"

namespace penwright {
namespace {

using namespace penwright::testing;

// A Messages stream has to open its message before the first text; a chat stream goes from the
// head straight to its deltas. Hence the two heads.
const std::string MESSAGES_HEAD = std::string{EVENT_STREAM_HEAD} + message_opening();
const std::string CHAT_HEAD{EVENT_STREAM_HEAD};
// Expected where the answer ends normally with nothing outside the think block, streamed or whole.
const std::string ONLY_THOUGHT =
    "The model only thought and gave no answer, so nothing was typed. Try again, or choose another model.";
// Expected instead of the text above when the stop reason is "max_tokens", because then shorter
// instructions can help.
const std::string THOUGHT_TO_THE_LIMIT =
    "The model used up its token limit thinking and gave no answer, so nothing was typed. Try shorter "
    "instructions, or choose a model that thinks less.";

// Both notes before any text.
const std::vector<ThinkingNoteSeen> THOUGHT_FIRST{{true, 0}, {false, 0}};

// One reply from either service, the end it must lead to, and the notes about thinking that the
// caller must have been given on the way.
struct ThinkingCase {
    const char* name;
    ServiceKind service;
    Reply reply;
    Expected expected;
    // Compared as a whole, so order and number count too. An empty list means the caller must hear
    // of no thinking at all.
    std::vector<ThinkingNoteSeen> notes;
    friend void PrintTo(const ThinkingCase& c, std::ostream* os) { *os << c.name; }
};

class Thinking : public ::testing::TestWithParam<ThinkingCase> {};

TEST_P(Thinking, IsNeverTypedAndToldWhileItStreams) {
    const ThinkingCase& c = GetParam();
    LoopbackServer server{{c.reply}};
    const Seen r =
        ask(c.service == ServiceKind::OpenAiCompatible ? chat_config(server) : config_for(server.base_url()));
    expect_seen(r, c.expected);
    EXPECT_EQ(r.notes, c.notes);
    // Also holds for the broken cases: neither an answer that was only thinking nor a stream cut
    // inside the block is asked for again.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The first case splits the opening tag as "<thi" and "nk>" and the closing one as "</th" and
// "ink>", so tags must be recognised across deltas. Its thoughts hold "Here is a plan.", but only
// "Here is the note:" after the block is cleaned away, leaving "Dear Sam,\nHi.". The unclosed
// blocks still expect the second note, so the end of the run closes the thinking. The whole JSON
// answers expect no notes, as nothing streams there.
INSTANTIATE_TEST_SUITE_P(
    Answers, Thinking,
    ::testing::Values(
        // The lead-in clean-up sees the answer's opening, not the thoughts'.
        ThinkingCase{"ChatBlockInPieces",
                     ServiceKind::OpenAiCompatible,
                     {{CHAT_HEAD + chat_delta("\n<thi") + chat_delta("nk>Sam likes cake. Here is"), 20ms},
                      {chat_delta(" a plan.</th") + chat_delta("ink>\n\nHere is the note:\n\nDear Sam,\n"), 20ms},
                      {chat_delta("Hi.") + chat_finish("stop") + CHAT_DONE}},
                     {How::Complete, "", "Dear Sam,\nHi."},
                     THOUGHT_FIRST},
        ThinkingCase{"MessagesThinkingBlock",
                     ServiceKind::AnthropicMessages,
                     {{MESSAGES_HEAD + text_delta("<thinking>Sam likes cake.</thinking>\n\nDear Sam,\nHi.") +
                       message_closing()}},
                     {How::Complete, "", "Dear Sam,\nHi."},
                     THOUGHT_FIRST},
        ThinkingCase{"AMentionLaterIsTyped",
                     ServiceKind::OpenAiCompatible,
                     {streamed_chat_answer("Dear Sam,\nwrite <think> before you think.</think>")},
                     {How::Complete, "", "Dear Sam,\nwrite <think> before you think.</think>"},
                     {}},
        ThinkingCase{"NeverClosed",
                     ServiceKind::OpenAiCompatible,
                     {streamed_chat_answer("<think>Sam likes cake. So the note")},
                     {How::Broken, ONLY_THOUGHT, ""},
                     THOUGHT_FIRST},
        ThinkingCase{"NeverClosedAtTheTokenLimit",
                     ServiceKind::AnthropicMessages,
                     {streamed_answer("<think>Sam likes cake. So the note", "max_tokens")},
                     {How::Broken, THOUGHT_TO_THE_LIMIT, ""},
                     THOUGHT_FIRST},
        ThinkingCase{"CutWhileThinking",
                     ServiceKind::OpenAiCompatible,
                     {{CHAT_HEAD + chat_delta("<think>Sam likes")}},
                     {How::Broken, "Request failed: the connection closed before the answer was complete", ""},
                     THOUGHT_FIRST},
        ThinkingCase{"WholeAnswer",
                     ServiceKind::OpenAiCompatible,
                     {{http_response(200, "application/json", chat_answer_body("<think>hmm</think>\n\nDear Sam,"))}},
                     {How::Complete, "", "Dear Sam,"},
                     {}},
        ThinkingCase{"WholeAnswerOnlyThought",
                     ServiceKind::OpenAiCompatible,
                     {{http_response(200, "application/json", chat_answer_body("<think>hmm"))}},
                     {How::Broken, ONLY_THOUGHT, ""},
                     {}}));

// Text typed after the block is plain text too when asked for.
TEST(Thinking, PlainTextStartsAfterTheBlock) {
    // The block goes first and takes its bold text and the line end after it along. Only "**Dear**
    // Sam," is left to convert, which gives "Dear Sam,".
    LoopbackServer server{{streamed_chat_answer("<think>**bold** plan</think>\n**Dear** Sam,")}};
    GenerationRequest request = request_for();
    request.text_format = TextFormat::Plain;
    expect_seen(ask(chat_config(server), request), {How::Complete, "", "Dear Sam,"});
}

}  // namespace
}  // namespace penwright
