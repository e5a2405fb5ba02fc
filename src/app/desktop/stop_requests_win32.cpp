#include "app/desktop/stop_requests.hpp"

namespace penwright {
namespace {

// The hot key alone: a run is stopped from another program with the key.
class Win32StopRequests final : public StopRequests {
public:
    explicit Win32StopRequests(std::unique_ptr<StopKey> key) : key_(std::move(key)) {}
    StopKey& key() override { return *key_; }
    bool requested(bool) override { return false; }

private:
    std::unique_ptr<StopKey> key_;
};

}  // namespace

std::unique_ptr<StopRequests> open_stop_requests(const TypingRoute& route) {
    return std::make_unique<Win32StopRequests>(open_stop_key(route.way_in));
}

std::optional<int> answer_stop_command(std::string_view) { return std::nullopt; }

}  // namespace penwright
