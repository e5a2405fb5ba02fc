// The keyboard of a wlroots desktop through its route, with openers handed in:
// each way's keyboard opens when first needed, and one that fails to open is
// named by ready_for_keys instead of losing the keys unseen.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_keyboard.hpp"
#include "typing/wayland/wlr_typing.hpp"

namespace penwright {
namespace {

using testing::KeyJournal;
using testing::RecordingKeyboard;
using Through = KeyRoute::Through;

TEST(WlrKeyboard, NamesTheWayWhoseKeyboardFailedToOpen) {
    auto journal = std::make_shared<KeyJournal>();
    auto route = std::make_shared<KeyRoute>();
    int xtest_opened = 0;
    int virtual_opened = 0;
    auto keyboard = open_wlr_keyboard(
        route,
        [&]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
            ++xtest_opened;
            return std::make_unique<RecordingKeyboard>(journal);
        },
        [&]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
            ++virtual_opened;
            return std::unexpected("the desktop offers no zwp_virtual_keyboard_manager_v1");
        });

    const struct {
        Through through;
        bool ready;
        std::vector<std::string> keys;  // the journal after typing "x"
    } steps[] = {
        {Through::Nothing, true, {}},
        {Through::VirtualKeyboard, false, {}},
        {Through::Xtest, true, {"text x"}},
        {Through::VirtualKeyboard, false, {"text x"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.through));
        route->through = step.through;
        const auto ready = keyboard->ready_for_keys();
        EXPECT_EQ(ready.has_value(), step.ready);
        if (!ready) {
            EXPECT_EQ(ready.error(), "the desktop offers no zwp_virtual_keyboard_manager_v1");
        }
        keyboard->prepare_text("x");
        keyboard->type_text("x");
        EXPECT_EQ(journal->entries(), step.keys);
    }
    EXPECT_EQ(xtest_opened, 1);
    EXPECT_EQ(virtual_opened, 1) << "a failure is kept, not retried at every key";
}

}  // namespace
}  // namespace penwright
