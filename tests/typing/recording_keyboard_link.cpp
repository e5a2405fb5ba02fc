// Linked into a test program, this open_keyboard() takes the place of the
// platform's, so code that opens the keyboard itself (simulate_typing) types into
// linked_key_journal() instead of the display; and open_focus_probe() that of
// the platform's, with one window that always has the focus.
#include "recording_keyboard.hpp"
#include "typing/focus_probe.hpp"

namespace penwright {

namespace testing {
KeyJournal& linked_key_journal() {
    static KeyJournal journal;
    return journal;
}
}  // namespace testing

std::expected<std::unique_ptr<Keyboard>, std::string> open_keyboard() {
    // The journal outlives every keyboard: it is never destroyed before exit.
    static const std::shared_ptr<testing::KeyJournal> journal(&testing::linked_key_journal(),
                                                              [](testing::KeyJournal*) {});
    return std::make_unique<testing::RecordingKeyboard>(journal);
}

namespace {
class SteadyFocus final : public FocusProbe {
public:
    DesktopState read() override { return {WindowIdentity{1, 1}, false}; }
    bool exists(const WindowIdentity&) override { return true; }
    bool is_own(const WindowIdentity&) override { return false; }
};
}  // namespace

std::expected<std::unique_ptr<FocusProbe>, std::string> open_focus_probe(std::uint64_t) {
    return std::make_unique<SteadyFocus>();
}

}  // namespace penwright
