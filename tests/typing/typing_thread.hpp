#pragma once

// One typing worker with the system's keyboard and focus probe on its own
// thread, as the run controller starts it, and the reports it sends.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "typing/typing_worker.hpp"

namespace penwright::testing {

class TypingThread {
public:
    TypingThread(const std::string& text, std::uint32_t wpm, std::uint64_t own_window = 0,
                 LineBreaks line_breaks = LineBreaks::Enter) {
        auto [tx, rx] = make_channel<TypingReport>();
        reports_.emplace(std::move(rx));
        worker_ = std::thread(run_typing, TypingJob{1, wpm, TextFeed::whole(text), line_breaks}, tx, stop_,
                              system_typing_environment(own_window));
    }
    TypingThread(const TypingThread&) = delete;
    TypingThread& operator=(const TypingThread&) = delete;
    ~TypingThread() {
        stop_->store(true);
        worker_.join();
    }

    // Waits for a report that `wanted` accepts; every report seen is kept.
    bool wait_for(const std::function<bool(const TypingReport&)>& wanted,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (std::size_t seen = 0;; ++seen) {
            while (seen == seen_.size()) {
                if (auto r = reports_->try_recv()) {
                    seen_.push_back(*r);
                } else if (std::chrono::steady_clock::now() > end) {
                    return false;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            if (wanted(seen_[seen])) return true;
        }
    }

    bool wait_for_wait(TypingWait w) {
        return wait_for([w](const TypingReport& r) { return r.kind == TypingReport::Kind::Wait && r.wait == w; });
    }

    bool wait_for_end(std::chrono::milliseconds limit) {
        return wait_for([](const TypingReport& r) { return r.kind == TypingReport::Kind::Finished; }, limit);
    }

    void join() {
        worker_.join(), worker_ = std::thread([] {});
    }

private:
    StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<Receiver<TypingReport>> reports_;
    std::vector<TypingReport> seen_;
    std::thread worker_;
};

}  // namespace penwright::testing
