// The channels between the workers and the GUI thread: unbounded, first in first
// out per sender, many senders, one receiver, and sends that fail once the
// receiver is gone. Run under ThreadSanitizer as well (label tsan).
#include "common/channel.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace penwright {
namespace {

TEST(Channel, DeliversInOrderAndNeverBlocksWhenEmpty) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_FALSE(rx.try_recv().has_value());
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i));
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(rx.try_recv(), i);
    EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(Channel, CopiesOfASenderFeedTheSameReceiver) {
    auto [tx, rx] = make_channel<std::string>();
    const Sender<std::string> copy = tx;
    ASSERT_TRUE(tx.send("first"));
    ASSERT_TRUE(copy.send("second"));
    EXPECT_EQ(rx.try_recv(), "first");
    EXPECT_EQ(rx.try_recv(), "second");
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndDropsTheValue) {
    auto payload = std::make_shared<int>(7);
    std::optional<Sender<std::shared_ptr<int>>> tx;
    {
        auto [t, rx] = make_channel<std::shared_ptr<int>>();
        tx = t;
        ASSERT_TRUE(tx->send(payload));  // still queued when the receiver goes
        EXPECT_EQ(payload.use_count(), 2);
    }
    EXPECT_EQ(payload.use_count(), 1) << "values left in the queue are released with the receiver";
    EXPECT_FALSE(tx->send(payload));
    EXPECT_FALSE(tx->send(payload)) << "stays closed";
    EXPECT_EQ(payload.use_count(), 1) << "a refused value is not kept";
}

TEST(Channel, AMovedFromReceiverDoesNotCloseTheChannel) {
    auto [tx, rx] = make_channel<int>();
    std::optional<Receiver<int>> moved_from{std::move(rx)};
    Receiver<int> owner = std::move(*moved_from);
    moved_from.reset();
    ASSERT_TRUE(tx.send(1));
    EXPECT_EQ(owner.try_recv(), 1);
}

TEST(Channel, AssigningAReceiverClosesTheChannelItHeldBefore) {
    auto [old_tx, rx] = make_channel<int>();
    auto [new_tx, new_rx] = make_channel<int>();
    ASSERT_TRUE(old_tx.send(1));
    rx = std::move(new_rx);
    EXPECT_FALSE(old_tx.send(2));
    ASSERT_TRUE(new_tx.send(3));
    EXPECT_EQ(rx.try_recv(), 3);
}

TEST(Channel, WakeUpRunsOncePerSuccessfulSendOnly) {
    int wakes = 0;
    std::optional<Sender<int>> tx;
    {
        auto [t, rx] = make_channel<int>([&wakes] { ++wakes; });
        tx = t;
        ASSERT_TRUE(tx->send(1));
        ASSERT_TRUE(tx->send(2));
        EXPECT_EQ(wakes, 2);
    }
    EXPECT_FALSE(tx->send(3));
    EXPECT_EQ(wakes, 2) << "no wake-up for a receiver that is gone";
}

// Several worker threads send while the GUI thread polls: everything arrives
// once, and each sender's messages in the order sent.
TEST(Channel, ManySendersOneReceiverAcrossThreads) {
    constexpr int SENDERS = 4;
    constexpr int EACH = 20000;
    std::atomic<int> wakes{0};
    auto [tx, rx] = make_channel<std::pair<int, int>>([&wakes] { wakes.fetch_add(1, std::memory_order_relaxed); });
    std::vector<std::thread> threads;
    for (int s = 0; s < SENDERS; ++s)
        threads.emplace_back([s, tx = tx] {
            for (int i = 0; i < EACH; ++i) ASSERT_TRUE(tx.send({s, i}));
        });
    std::vector<int> next(SENDERS, 0);
    int received = 0;
    while (received < SENDERS * EACH) {
        const auto msg = rx.try_recv();
        if (!msg) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(msg->second, next[static_cast<std::size_t>(msg->first)]) << "sender " << msg->first;
        ++next[static_cast<std::size_t>(msg->first)];
        ++received;
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_EQ(wakes.load(), SENDERS * EACH);
}

// The receiver goes away while senders are busy: no crash, and once a send has
// failed every later send on that thread fails too.
TEST(Channel, ReceiverDroppedWhileOthersSend) {
    auto [tx, rx] = make_channel<int>();
    std::optional<Receiver<int>> receiver{std::move(rx)};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    std::atomic<bool> reopened{false};
    for (int s = 0; s < 3; ++s)
        threads.emplace_back([&, tx = tx] {
            started.fetch_add(1);
            bool closed = false;
            for (int i = 0; i < 50000; ++i) {
                const bool ok = tx.send(i);
                if (closed && ok) reopened = true;
                closed = closed || !ok;
            }
        });
    while (started.load() < 3) std::this_thread::yield();
    for (int i = 0; i < 100; ++i) (void)receiver->try_recv();
    receiver.reset();
    for (auto& t : threads) t.join();
    EXPECT_FALSE(reopened.load());
    EXPECT_FALSE(tx.send(0));
}

}  // namespace
}  // namespace penwright
