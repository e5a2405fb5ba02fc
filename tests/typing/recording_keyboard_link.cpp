// Linked into a test program, this open_keyboard() takes the place of the
// platform's, so code that opens the keyboard itself (simulate_typing) types into
// linked_key_journal() instead of the display.
#include "recording_keyboard.hpp"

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

}  // namespace penwright
