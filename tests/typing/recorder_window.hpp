/*
 * Adapts a recorder process to the RecordingWindow interface, so that tests can compare plain text
 * instead of single key events. start_recorder_window launches the program and hands the process
 * to a RecorderWindow, which owns it from then on. Waiting and draining both pass the keys the
 * process recorded through typed_text.
 */
#pragma once

// A recording window in a process of its own (x_recorder, or wl_recorder on a
// Wayland desktop) as a RecordingWindow of way_in_contract.hpp.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "way_in_contract.hpp"
#include "x_recorder_process.hpp"

namespace penwright::testing {

class RecorderWindow final : public RecordingWindow {
public:
    // The title is stored as given and not compared with the real window, so it has to match what
    // the program was told.
    RecorderWindow(std::unique_ptr<RecorderProcess> process, std::string title)
        : process_(std::move(process)), title_(std::move(title)) {}

    std::uint64_t id() const override { return process_->window(); }
    std::string title() const override { return title_; }
    ::testing::AssertionResult focus() override {
        if (process_->focus()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the recording window did not say it has the focus";
    }
    std::string wait_for_characters(std::size_t count, std::chrono::milliseconds limit) override {
        return typed_text(process_->wait_for_characters(count, limit));
    }
    std::string drain(std::chrono::milliseconds quiet) override { return typed_text(process_->drain(quiet)); }

    // The reference is valid only as long as this window lives.
    RecorderProcess& process() { return *process_; }

private:
    std::unique_ptr<RecorderProcess> process_;
    std::string title_;
};

// `title`: the title `args` give the window.
inline std::expected<std::unique_ptr<RecordingWindow>, std::string> start_recorder_window(
    const std::string& program, const std::vector<std::string>& args, std::string title) {
    auto process = RecorderProcess::start(program, args);
    // A failed start passes the process's error text on, and no window is made.
    if (!process) return std::unexpected(process.error());
    return std::make_unique<RecorderWindow>(std::move(*process), std::move(title));
}

}  // namespace penwright::testing
