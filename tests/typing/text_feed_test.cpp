#include "typing/text_feed.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace penwright {
namespace {

using namespace std::chrono_literals;

TEST(TextFeed, CharactersSplitBetweenPiecesArriveWhole) {
    TextFeed feed;
    const std::string text = "a\u00E9\u20AC\U0001F600z";
    for (char byte : text) feed.append(std::string_view{&byte, 1});
    const TextFeed::View view = feed.read(0, 0ms);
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
    const TextFeed::View view = feed.read(9, 0ms);
    EXPECT_EQ(view.fresh, (std::vector<char32_t>{U'\n', U'B', U'y', U'e'}));
    EXPECT_EQ(view.received, 13u);
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(view.error, "Request failed: cut off");
}

TEST(TextFeed, ACharacterStillCutOffAtTheEndIsKeptAsBroken) {
    TextFeed feed;
    feed.append("ok\xE2\x82");
    EXPECT_EQ(feed.read(0, 0ms).received, 2u);
    feed.end();
    EXPECT_EQ(feed.read(0, 0ms).received, 4u);  // each stray byte as U+FFFD
}

TEST(TextFeed, AReaderWaitsForMoreAndWakesWhenItComes) {
    TextFeed feed;
    std::thread writer([&feed] {
        std::this_thread::sleep_for(50ms);
        feed.append("x");
    });
    const auto started = std::chrono::steady_clock::now();
    const TextFeed::View view = feed.read(0, 5s);
    const auto waited = std::chrono::steady_clock::now() - started;
    writer.join();
    EXPECT_EQ(view.received, 1u);
    EXPECT_LT(waited, 2s);
    EXPECT_FALSE(feed.read(1, 10ms).ended);  // nothing new: the wait runs out
}

}  // namespace
}  // namespace penwright
