// The text format of a run as the caller of stream_text meets it: Markdown in the
// answer turned into plain text, or left as written, whatever pieces it comes in.

#include "exchange_fixture.hpp"

namespace penwright {
namespace {

using namespace penwright::testing;

const std::string MARKDOWN =
    "Here is the note:\n\n"
    "## Plan for *Friday*\n\n"
    "Read **the [guide](https://example.com/a_b?x=1)** first, then run:\n\n"
    "```sh\n"
    "make -j2 all # **not** bold\n"
    "```\n\n"
    "- bring `notes.txt`\n"
    "- ask _Sam_\n\n"
    "> Thanks!";
const std::string MARKDOWN_AS_PLAIN =
    "Plan for Friday\n\n"
    "Read the guide (https://example.com/a_b?x=1) first, then run:\n\n"
    "make -j2 all # **not** bold\n\n"
    "- bring notes.txt\n"
    "- ask Sam\n\n"
    "Thanks!";
// What the clean-up alone leaves of it.
const std::string MARKDOWN_CLEANED = MARKDOWN.substr(MARKDOWN.find("## Plan"));

// No Markdown to see, though it has stars, underscores, hashes and backslashes.
const std::string PLAIN_ANSWER =
    "Dear Sam,\n\n  2 * 3 * 4 = 24, see snake_case_name in C:\\Users\\sam.\t#1 priority  \n- one\n\nAda";

struct FormatCase {
    const char* name;
    TextFormat format;
    std::string answer;
    std::string expected;
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class TextFormatOfTheAnswer : public ::testing::TestWithParam<FormatCase> {
protected:
    Seen ask_with(const Reply& reply) {
        LoopbackServer server{{reply}};
        GenerationRequest request = request_for();
        request.text_format = GetParam().format;
        return ask(config_for(server.base_url()), request);
    }
};

// Pieces of every size cut markers, links and line ends apart.
TEST_P(TextFormatOfTheAnswer, IsTheSameStreamedInAnyPieces) {
    const std::string& answer = GetParam().answer;
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{13}, answer.size()}) {
        Reply reply{{std::string{EVENT_STREAM_HEAD} + message_opening()}};
        for (std::size_t at = 0; at < answer.size(); at += size) reply.push_back({text_delta(answer.substr(at, size))});
        reply.push_back({message_closing()});
        SCOPED_TRACE(size);
        expect_seen(ask_with(reply), {How::Complete, "", GetParam().expected});
    }
}

TEST_P(TextFormatOfTheAnswer, IsTheSameAnsweredWhole) {
    const Reply reply{{http_response(200, "application/json", answer_body(GetParam().answer))}};
    expect_seen(ask_with(reply), {How::Complete, "", GetParam().expected});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TextFormatOfTheAnswer,
    ::testing::Values(FormatCase{"PlainTakesTheMarkdownOut", TextFormat::Plain, MARKDOWN, MARKDOWN_AS_PLAIN},
                      FormatCase{"AsWrittenKeepsIt", TextFormat::AsWritten, MARKDOWN, MARKDOWN_CLEANED},
                      FormatCase{"PlainLeavesAPlainAnswerByteForByte", TextFormat::Plain, PLAIN_ANSWER, PLAIN_ANSWER},
                      FormatCase{"AsWrittenLeavesAPlainAnswerByteForByte", TextFormat::AsWritten, PLAIN_ANSWER,
                                 PLAIN_ANSWER}));

// What arrived before the break is given out whole, converted as far as it goes.
TEST(TextFormatBrokenOff, WhatArrivedIsPlain) {
    LoopbackServer server{{{{std::string{EVENT_STREAM_HEAD} + message_opening() +
                             text_delta("# Plan\n\nRead **the guide** and `run`\n- then *ask")}}}};
    GenerationRequest request = request_for();
    request.text_format = TextFormat::Plain;
    expect_seen(ask(config_for(server.base_url()), request),
                {How::Broken, "Request failed: the connection closed before the answer was complete",
                 "Plan\n\nRead the guide and run\n- then *ask"});
}

}  // namespace
}  // namespace penwright
