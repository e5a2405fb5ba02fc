#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace penwright {

namespace channel_detail {
template <typename T>
struct Shared {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
    std::function<void()> on_send;  // set once before any sender exists
};
}  // namespace channel_detail

// The sending end of an unbounded many-to-one channel. Copies are independent
// senders of the same channel.
template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> s) : shared_(std::move(s)) {}

    // Queues the value; false once the receiver is gone (the value is dropped).
    bool send(T value) const {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive) return false;
        shared_->queue.push_back(std::move(value));
        // Under the lock, so no wake-up can run once the receiver has been dropped.
        if (shared_->on_send) shared_->on_send();
        return true;
    }

private:
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// The receiving end; move-only. Dropping it makes every later send fail.
template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> s) : shared_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Takes the oldest waiting value, never blocking.
    std::optional<T> try_recv() {
        std::lock_guard lock(shared_->mutex);
        if (shared_->queue.empty()) return std::nullopt;
        T value = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        return value;
    }

private:
    void close() {
        if (!shared_) return;
        std::lock_guard lock(shared_->mutex);
        shared_->receiver_alive = false;
        shared_->queue.clear();
    }

    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// A new channel. `on_send`, if given, runs on the sending thread after each
// successful send, under the channel's lock (the window uses it to wake its
// event loop); it must be quick and must not touch the channel.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::function<void()> on_send = {}) {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    shared->on_send = std::move(on_send);
    return {Sender<T>{shared}, Receiver<T>{shared}};
}

}  // namespace penwright
