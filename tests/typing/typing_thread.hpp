#pragma once

// One typing worker with the system's keyboard and focus probe on its own
// thread, as the run controller starts it, and the reports it sends.
//
// A test that changes the desktop during a run (moves the focus, holds a key,
// closes the window) parks the worker first: park() holds it at its next look at
// the desktop, between two keystrokes, and release() lets it look. The change
// then lands between the worker's keys on any machine, never in the middle of
// one, however slowly the machine runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "typing/typing_route.hpp"
#include "typing/typing_worker.hpp"

namespace penwright::testing {

// Where the worker waits while a test holds it.
class WorkerGate {
public:
    // The worker's side: waits here while the test holds it.
    void pass() {
        std::unique_lock lock(m_);
        if (!hold_) return;
        parked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_; });
        parked_ = false;
    }
    // The test's side: true once the worker waits at the gate.
    bool hold(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_);
        hold_ = true;
        return changed_.wait_for(lock, limit, [this] { return parked_; });
    }
    void open() {
        std::lock_guard lock(m_);
        hold_ = false;
        changed_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    bool hold_ = false;
    bool parked_ = false;
};

// The system's probe behind the gate.
class GatedProbe : public FocusProbe {
public:
    GatedProbe(std::unique_ptr<FocusProbe> inner, std::shared_ptr<WorkerGate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}
    DesktopState read() override {
        gate_->pass();
        return inner_->read();
    }
    bool exists(const WindowIdentity& w) override { return inner_->exists(w); }
    bool is_own(const WindowIdentity& w) override { return inner_->is_own(w); }
    bool accepts_keys(const WindowIdentity& w) override { return inner_->accepts_keys(w); }
    std::string title(const WindowIdentity& w) override { return inner_->title(w); }
    std::vector<std::string> program_names(const WindowIdentity& w) override { return inner_->program_names(w); }

private:
    std::unique_ptr<FocusProbe> inner_;
    std::shared_ptr<WorkerGate> gate_;
};

// The system's keyboard, counting the characters it has sent (Shift alone is none).
class CountingKeyboard : public Keyboard {
public:
    CountingKeyboard(std::unique_ptr<Keyboard> inner, std::shared_ptr<std::atomic<std::size_t>> sent)
        : inner_(std::move(inner)), sent_(std::move(sent)) {}
    void press_key(Key key) override {
        inner_->press_key(key);
        if (key != Key::Shift) ++*sent_;
    }
    void release_key(Key key) override { inner_->release_key(key); }
    void type_text(std::string_view text) override {
        inner_->type_text(text);
        ++*sent_;
    }
    void prepare_text(std::string_view text) override { inner_->prepare_text(text); }
    std::expected<void, std::string> ready_for_keys() override { return inner_->ready_for_keys(); }
    bool use_method(TypingMethod method) override { return inner_->use_method(method); }
    std::u32string missing_as_keys(std::string_view text) override { return inner_->missing_as_keys(text); }

private:
    std::unique_ptr<Keyboard> inner_;
    std::shared_ptr<std::atomic<std::size_t>> sent_;
};

class TypingThread {
public:
    // One pause the worker scheduled: until when, and after how many characters.
    struct Sleep {
        SteadyTime until;
        std::size_t after_characters = 0;
    };

    TypingThread(const std::string& text, std::uint32_t wpm, std::uint64_t own_window = 0,
                 LineBreaks line_breaks = LineBreaks::Enter) {
        auto [tx, rx] = make_channel<TypingReport>();
        reports_.emplace(std::move(rx));
        TypingEnvironment env = find_typing_route({}).environment(own_window);
        env.open_focus_probe = [open = env.open_focus_probe,
                                gate = gate_]() -> std::expected<std::unique_ptr<FocusProbe>, std::string> {
            auto probe = open();
            if (!probe) return probe;
            return std::make_unique<GatedProbe>(std::move(*probe), gate);
        };
        env.open_keyboard = [open = env.open_keyboard,
                             sent = sent_]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
            auto keyboard = open();
            if (!keyboard) return keyboard;
            return std::make_unique<CountingKeyboard>(std::move(*keyboard), sent);
        };
        env.sleep_until = [sleep = env.sleep_until, sleeps = sleeps_, sent = sent_](SteadyTime until) {
            {
                std::lock_guard lock(sleeps->m);
                sleeps->all.push_back({until, sent->load()});
            }
            sleep(until);
        };
        worker_ = std::thread(run_typing, TypingJob{1, wpm, TextFeed::whole(text), line_breaks}, tx, stop_, env);
    }
    TypingThread(const TypingThread&) = delete;
    TypingThread& operator=(const TypingThread&) = delete;
    ~TypingThread() {
        stop_->store(true);
        gate_->open();
        worker_.join();
    }

    // Holds the worker at its next look at the desktop, before its next
    // keystroke; false if it did not get there within `limit`.
    bool park(std::chrono::milliseconds limit = std::chrono::seconds(10)) { return gate_->hold(limit); }
    // Lets a parked worker look at the desktop again.
    void release() { gate_->open(); }

    // The characters the worker has sent so far.
    std::size_t characters_sent() const { return sent_->load(); }

    // Every pause the worker has scheduled so far.
    std::vector<Sleep> sleeps() const {
        std::lock_guard lock(sleeps_->m);
        return sleeps_->all;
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

    // Whether the worker has reported waiting for `w` by now.
    bool saw_wait(TypingWait w) {
        return wait_for([w](const TypingReport& r) { return r.kind == TypingReport::Kind::Wait && r.wait == w; },
                        std::chrono::milliseconds(0));
    }

    // Every report read so far by the waits above, in order.
    const std::vector<TypingReport>& reports() const { return seen_; }

    bool wait_for_end(std::chrono::milliseconds limit) {
        return wait_for([](const TypingReport& r) { return r.kind == TypingReport::Kind::Finished; }, limit);
    }

    void join() {
        worker_.join(), worker_ = std::thread([] {});
    }

private:
    struct Sleeps {
        mutable std::mutex m;
        std::vector<Sleep> all;
    };
    StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<WorkerGate> gate_ = std::make_shared<WorkerGate>();
    std::shared_ptr<std::atomic<std::size_t>> sent_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<Sleeps> sleeps_ = std::make_shared<Sleeps>();
    std::optional<Receiver<TypingReport>> reports_;
    std::vector<TypingReport> seen_;
    std::thread worker_;
};

}  // namespace penwright::testing
