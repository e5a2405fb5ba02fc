#pragma once

// The program's log records, caught for one test.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "common/log.hpp"

namespace penwright::testing {

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> records;  // "<level> <text>"

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        records.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + " " +
                          std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
};

// Sends the records of level info and above to `sink` while it lives.
class ScopedLogCapture {
public:
    ScopedLogCapture() {
        log().sinks().push_back(sink);
        log().set_level(spdlog::level::info);
    }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
    ~ScopedLogCapture() {
        auto& sinks = log().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
        log().set_level(spdlog::level::off);
    }
    std::vector<std::string>& records() { return sink->records; }

    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
};

}  // namespace penwright::testing
