/*
 * Checks that a TextFeed turns bytes appended in pieces of any size into whole characters. The
 * reader keeps its own place: it passes read() the number of characters it already has and gets
 * the later ones, with the total received and whether the feed has ended. end() closes the feed,
 * with an error text if it broke off.
 */
#include "typing/text_feed.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace penwright {
namespace {

TEST(TextFeed, CharactersSplitBetweenPiecesArriveWhole) {
    TextFeed feed;
    const std::string text = "a\u00E9\u20AC\U0001F600z";
    // Cuts all 11 bytes (1+2+3+4+1) apart, yet the feed counts 5 characters.
    for (char byte : text) feed.append(std::string_view{&byte, 1});
    const TextFeed::View view = feed.read(0);
    EXPECT_EQ(view.fresh, (std::vector<char32_t>{U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'z'}));
    EXPECT_EQ(view.received, 5u);
    EXPECT_FALSE(view.ended);
}

TEST(TextFeed, ReadsFromAPositionAndReportsTheEnd) {
    TextFeed feed;
    feed.append("Dear Sam,");
    feed.append("\nBye");
    feed.end("Request failed: cut off");
    feed.append("ignored after the end");
    // Position 9 is just past "Dear Sam,"; received still counts from the start, 9 + 4 = 13.
    const TextFeed::View view = feed.read(9);
    EXPECT_EQ(view.fresh, (std::vector<char32_t>{U'\n', U'B', U'y', U'e'}));
    EXPECT_EQ(view.received, 13u);
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(view.error, "Request failed: cut off");
}

TEST(TextFeed, ACharacterStillCutOffAtTheEndIsKeptAsBroken) {
    TextFeed feed;
    feed.append("ok\xE2\x82");
    // The two bytes begin a three-byte character, so they stay uncounted until end() rules out a
    // third.
    EXPECT_EQ(feed.read(0).received, 2u);
    feed.end();
    EXPECT_EQ(feed.read(0).received, 4u);  // each stray byte as U+FFFD
}

TEST(TextFeed, AReaderSeesWhatArrivedSinceItsLastLookWithoutWaiting) {
    TextFeed feed;
    const TextFeed::View empty = feed.read(0);
    EXPECT_TRUE(empty.fresh.empty());
    EXPECT_FALSE(empty.ended);
    feed.append("ab");
    EXPECT_EQ(feed.read(0).fresh, (std::vector<char32_t>{U'a', U'b'}));
    EXPECT_TRUE(feed.read(2).fresh.empty()) << "nothing new: at once, empty";
    feed.append("c");
    EXPECT_EQ(feed.read(2).fresh, std::vector<char32_t>{U'c'});
    EXPECT_FALSE(feed.break_reason());
    feed.end("Request failed: refused");
    EXPECT_EQ(feed.break_reason(), "Request failed: refused");
}

// The typing thread reads while the generating thread writes.
TEST(TextFeed, ReadsWhileAnotherThreadAppends) {
    TextFeed feed;
    std::thread writer([&feed] {
        for (int i = 0; i < 1000; ++i) feed.append("\u00E9");
        feed.end();
    });
    std::size_t seen = 0;
    for (;;) {
        const TextFeed::View view = feed.read(seen);
        // An ASSERT here would return with writer still joinable, which terminates the program.
        for (const char32_t c : view.fresh) EXPECT_EQ(c, U'\u00E9');
        seen += view.fresh.size();
        // A view can be ended and still carry characters, so only an empty one finishes the loop.
        if (view.ended && view.fresh.empty()) break;
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(seen, 1000u);
}

}  // namespace
}  // namespace penwright
