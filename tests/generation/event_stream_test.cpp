/*
 * Checks that EventStreamParser turns the bytes of an event stream into the right ServerEvents,
 * however the bytes are divided. Each ParserCase pairs a stream with its events, and
 * parse_in_pieces feeds that stream to a new parser, cut at the given positions. A separate test
 * covers the size limit, where feed returns false and the parser stays closed.
 */
#include "generation/event_stream.hpp"

#include <gtest/gtest.h>

namespace penwright {
namespace {

using Events = std::vector<ServerEvent>;

struct ParserCase {
    const char* name;
    std::string bytes;
    Events expected;
    friend void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }
};

// The cuts must be in ascending order and within the bytes. For 8 bytes, the cuts {3, 5} feed
// bytes 0 to 2, 3 to 4 and 5 to 7; no cuts feed everything at once. The events gather in one
// vector across the calls.
Events parse_in_pieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    EventStreamParser parser;
    Events events;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        EXPECT_TRUE(parser.feed(bytes.substr(from, cut - from), events));
        from = cut;
    }
    EXPECT_TRUE(parser.feed(bytes.substr(from), events));
    return events;
}

class EventStreamParsing : public ::testing::TestWithParam<ParserCase> {};

TEST_P(EventStreamParsing, GivesTheSameEventsHoweverTheBytesAreSplit) {
    const ParserCase& c = GetParam();
    EXPECT_EQ(parse_in_pieces(c.bytes, {}), c.expected) << "in one piece";
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < c.bytes.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(parse_in_pieces(c.bytes, every_byte), c.expected) << "byte by byte";
    // One cut at each position leaves the parser with long pieces on both sides of every boundary.
    // In "event: ping\r\ndata", the cut at 12 falls between \r and \n, which must still count as
    // one line end.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
        EXPECT_EQ(parse_in_pieces(c.bytes, {cut}), c.expected) << "cut at " << cut;
    }
}

// Only one space after the colon is dropped, so "data:  three" keeps its second. An event needs a
// data line, even an empty one, and a blank line to end it: "event: lonely" gives nothing, and its
// type does not carry over to the next event.
INSTANTIATE_TEST_SUITE_P(
    Format, EventStreamParsing,
    ::testing::Values(
        ParserCase{"LineFeeds", "event: ping\ndata: {}\n\n", {{"ping", "{}"}}},
        ParserCase{"CarriageReturnLineFeeds", "event: ping\r\ndata: {}\r\n\r\n", {{"ping", "{}"}}},
        ParserCase{"CarriageReturns", "event: ping\rdata: {}\r\r", {{"ping", "{}"}}},
        ParserCase{"MixedLineEnds", "event: a\r\ndata: 1\r\rdata: 2\n\r\n", {{"a", "1"}, {"message", "2"}}},
        ParserCase{"NoTypeMeansMessage", "data: x\n\n", {{"message", "x"}}},
        ParserCase{"MultiLineData", "data: one\ndata:two\ndata:  three\n\n", {{"message", "one\ntwo\n three"}}},
        ParserCase{"CommentsAreSkipped", ": keep-alive\nevent: ping\n:\ndata: {}\n\n", {{"ping", "{}"}}},
        ParserCase{"FieldWithoutValue", "event: e\ndata\n\n", {{"e", ""}}},
        ParserCase{"EmptyDataStillDispatches", "data:\n\n", {{"message", ""}}},
        ParserCase{"EventWithoutDataIsNoEvent", "event: lonely\n\ndata: x\n\n", {{"message", "x"}}},
        ParserCase{"OtherFieldsAreIgnored", "id: 7\nretry: 10\nevent: e\nfoo: bar\ndata: d\n\n", {{"e", "d"}}},
        ParserCase{"ColonsInTheValueStay", "data: a: b:c\n\n", {{"message", "a: b:c"}}},
        ParserCase{"ByteOrderMarkAtTheStart",
                   "\xEF\xBB\xBF"
                   "data: x\n\n",
                   {{"message", "x"}}},
        ParserCase{"UnfinishedEventIsNotDispatched", "data: x\n\ndata: partial\n", {{"message", "x"}}},
        ParserCase{"TypeResetsAfterEachEvent", "event: a\ndata: 1\n\ndata: 2\n\n", {{"a", "1"}, {"message", "2"}}},
        ParserCase{"TheServicesEvents",
                   "event: message_start\ndata: {\"type\":\"message_start\"}\n\n"
                   "event: content_block_delta\ndata: {\"delta\":{\"text\":\"Hi\\n\"}}\n\n"
                   "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n",
                   {{"message_start", R"({"type":"message_start"})"},
                    {"content_block_delta", R"({"delta":{"text":"Hi\n"}})"},
                    {"message_stop", R"({"type":"message_stop"})"}}}));

TEST(EventStreamParser, RefusesAnEventBeyondTheLimitAndThenEverything) {
    EventStreamParser parser;
    Events events;
    EXPECT_TRUE(parser.feed("data: ok\n\n", events));
    const std::string chunk(64 * 1024, 'x');
    bool accepted = parser.feed("data: ", events);
    // Feeds one event that never ends, 64 KiB at a time, until the parser refuses. The bound on
    // sent ends the loop just past the limit, so a parser that accepts everything fails the test
    // and does not hang it.
    for (std::size_t sent = 0; accepted && sent <= MAX_EVENT_SIZE; sent += chunk.size())
        accepted = parser.feed(chunk, events);
    EXPECT_FALSE(accepted);
    // The blank line would end the oversized event and a good one follows, but after a refusal
    // neither is accepted. The event from before the refusal stays in the vector.
    EXPECT_FALSE(parser.feed("\n\ndata: later\n\n", events));
    EXPECT_EQ(events, (Events{{"message", "ok"}}));
}

}  // namespace
}  // namespace penwright
