// The keyboard of a wlroots desktop through its route, with openers handed in:
// each way's keyboard opens when first needed, and one that fails to open is
// named by ready_for_keys instead of losing the keys unseen; the typing method
// reaches both ways' keyboards.
#include <expected>
#include <memory>
#include <optional>
#include <span>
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

// A way's keyboard that notes the methods it takes, and refuses Keys where it
// cannot send them.
class MethodKeyboard final : public Keyboard {
public:
    MethodKeyboard(std::string way, bool sends_keys, std::shared_ptr<KeyJournal> journal)
        : way_(std::move(way)), sends_keys_(sends_keys), journal_(std::move(journal)) {}
    void press_key(Key) override {}
    void release_key(Key) override {}
    void type_text(std::string_view text) override { journal_->add(way_ + " text " + std::string(text)); }
    bool use_method(TypingMethod method) override {
        if (method == TypingMethod::Keys && !sends_keys_) return false;
        journal_->add(way_ + (method == TypingMethod::Keys ? " keys" : " characters"));
        return true;
    }

private:
    std::string way_;
    bool sends_keys_;
    std::shared_ptr<KeyJournal> journal_;
};

// One step of a run: the way in front, then a method chosen or "x" typed.
struct MethodStep {
    Through through;
    std::optional<TypingMethod> method;  // chosen now; none: "x" is typed
    bool taken;
    std::vector<std::string> journal;  // what the ways' keyboards note meanwhile
};

TEST(WlrKeyboard, TheMethodReachesEachWaysKeyboard) {
    using Step = MethodStep;
    const Step both_send_keys[] = {
        {Through::Xtest, TypingMethod::Keys, true, {"xtest keys"}},
        // Opened only now, and with Keys.
        {Through::VirtualKeyboard, {}, true, {"virtual keys", "virtual text x"}},
        {Through::Xtest, TypingMethod::Characters, true, {"xtest characters", "virtual characters"}},
    };
    const Step virtual_cannot[] = {
        {Through::Xtest, {}, true, {"xtest text x"}},
        // Refused in front: Characters again for both.
        {Through::VirtualKeyboard, TypingMethod::Keys, false, {"xtest keys", "xtest characters", "virtual characters"}},
        {Through::Xtest, {}, true, {"xtest text x"}},
    };
    const auto play = [](std::span<const Step> steps, bool virtual_sends_keys) {
        auto journal = std::make_shared<KeyJournal>();
        auto route = std::make_shared<KeyRoute>();
        auto keyboard = open_wlr_keyboard(
            route,
            [&]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
                return std::make_unique<MethodKeyboard>("xtest", true, journal);
            },
            [&]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
                return std::make_unique<MethodKeyboard>("virtual", virtual_sends_keys, journal);
            });
        for (const Step& step : steps) {
            SCOPED_TRACE(step.journal.empty() ? "" : step.journal.front());
            route->through = step.through;
            journal->clear();
            if (step.method) {
                EXPECT_EQ(keyboard->use_method(*step.method), step.taken);
            } else {
                keyboard->type_text("x");
            }
            EXPECT_EQ(journal->entries(), step.journal);
        }
    };
    play(both_send_keys, true);
    play(virtual_cannot, false);
}

}  // namespace
}  // namespace penwright
