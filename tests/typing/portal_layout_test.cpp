// What a desktop that types through its layout would drop, found before typing;
// the keyboard and probe over a recording session; the restore token's file.
#include "typing/portal/portal_layout.hpp"

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_environment.hpp"
#include "typing/portal/portal_keyboard.hpp"
#include "typing/portal/portal_token.hpp"

namespace penwright {
namespace {

// A US layout's printable keysyms: what a standard "us" keymap holds at its two levels.
KeysymSet us_layout() {
    KeysymSet set;
    for (std::uint32_t c = 0x20; c <= 0x7e; ++c) set.insert(c);
    return set;
}

struct LayoutCase {
    const char* name;
    const char* text;
    std::vector<std::uint32_t> extra_keysyms;  // beyond the US layout
    std::u32string missing;
};

const LayoutCase LAYOUT_CASES[] = {
    {"PlainAsciiIsTypeable", "Hello, world! (1+2=3) ~`|\\", {}, U""},
    {"LineBreaksTabsAndSpacesAreKeys", "a\nb\tc d", {}, U""},
    {"AccentMissingOnUs", "caf\u00e9", {}, U"\u00e9"},
    {"EachMissingCharacterOnceInOrder", "\u00e9t\u00e9 \u20ac \u00e9\u20ac\u00fc", {}, U"\u00e9\u20ac\u00fc"},
    {"EmojiAndCjkMissing", "ok \U0001F600 \u4e2d\u6587", {}, U"\U0001F600\u4e2d\u6587"},
    // A French layout has eacute (0xe9) and EuroSign (0x20ac): legacy keysyms.
    {"LegacyKeysymsOfALayoutCount", "\u00e9t\u00e9 \u20ac", {0xe9, 0x20ac}, U""},
    // A layout may list a character by its Unicode keysym although a legacy one exists.
    {"UnicodeKeysymsOfALayoutCount", "\u00e9 \u0448", {0x010000e9, 0x01000448}, U""},
    {"CyrillicByItsLegacyKeysym", "\u0448 x", {0x06db}, U""},
};

TEST(UntypeableCharacters, Table) {
    for (const LayoutCase& c : LAYOUT_CASES) {
        KeysymSet layout = us_layout();
        layout.insert(c.extra_keysyms.begin(), c.extra_keysyms.end());
        EXPECT_EQ(untypeable_characters(c.text, layout), c.missing) << c.name;
    }
    // Without Latin letters, those go missing.
    const KeysymSet cyrillic{0x06db, 0x20};
    EXPECT_EQ(untypeable_characters("\u0448 ab", cyrillic), U"ab");
}

TEST(UntypeableCharacters, KeysymsAreTheDesktopsOwn) {
    EXPECT_EQ(keysym_for_character(U'a'), 0x61u);
    EXPECT_EQ(keysym_for_character(U'\u00e9'), 0xe9u);    // eacute
    EXPECT_EQ(keysym_for_character(U'\u20ac'), 0x20acu);  // EuroSign
    EXPECT_EQ(keysym_for_character(U'\u0448'), 0x6dbu);   // Cyrillic_sha
    EXPECT_EQ(keysym_for_character(U'\U0001F600'), 0x0101F600u);
}

// Records keysym events as "+61" / "-61".
class RecordingSession final : public GrantedSession {
public:
    bool notify_keysym(std::uint32_t keysym, bool down) override {
        if (closed) return false;
        char text[16];
        std::snprintf(text, sizeof(text), "%c%x", down ? '+' : '-', keysym);
        events.emplace_back(text);
        return true;
    }
    void close() override { closed = true; }
    std::vector<std::string> events;
    bool closed = false;
};

TEST(PortalKeyboard, SendsKeysymsAndLeavesOutWhatTheUserWasToldOf) {
    auto session = std::make_shared<RecordingSession>();
    const auto keyboard = make_portal_keyboard(session, U"\u20ac");
    keyboard->type_text("a\u00e9\u20acB");
    keyboard->press_key(Key::Shift);
    keyboard->press_key(Key::Return);
    keyboard->release_key(Key::Return);
    keyboard->release_key(Key::Shift);
    keyboard->press_key(Key::Tab);
    keyboard->release_key(Key::Tab);
    // A Shift first, which a new session's keyboard may swallow.
    EXPECT_EQ(session->events, (std::vector<std::string>{"+ffe1", "-ffe1", "+61", "-61", "+e9", "-e9", "+42", "-42",
                                                         "+ffe1", "+ff0d", "-ff0d", "-ffe1", "+ff09", "-ff09"}));
    session->close();
    keyboard->type_text("x");
    EXPECT_EQ(session->events.size(), 14u) << "keys after the session closed";
}

TEST(PortalFocusProbe, OnlyTheOwnWindowIsKnown) {
    auto own = std::make_shared<std::atomic<bool>>(false);
    const auto probe = make_portal_focus_probe(own);
    const DesktopState other = probe->read();
    ASSERT_TRUE(other.focused.has_value());
    EXPECT_FALSE(probe->is_own(*other.focused));
    EXPECT_FALSE(other.modifier_held);
    own->store(true);
    const DesktopState back = probe->read();
    ASSERT_TRUE(back.focused.has_value());
    EXPECT_TRUE(probe->is_own(*back.focused));
    EXPECT_NE(*back.focused, *other.focused);
    own->store(false);
    EXPECT_EQ(probe->read().focused, other.focused) << "the same target once the own window lets go";
}

TEST(PortalToken, KeptForTheUserAloneAndForgotten) {
    testing::ScratchFolder folder;
    const auto path = folder.path() / "remote-desktop-token";
    EXPECT_EQ(read_portal_token(path), "");
    ASSERT_TRUE(write_portal_token(path, "token-1").has_value());
    ASSERT_TRUE(write_portal_token(path, "token-2").has_value());
    EXPECT_EQ(read_portal_token(path), "token-2");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_TRUE(forget_portal_token(path).has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(forget_portal_token(path).has_value()) << "forgetting twice is no error";
    testing::ScopedEnv config{"XDG_CONFIG_HOME", folder.path().string()};
    EXPECT_EQ(portal_token_path(), folder.path() / "Penwright" / "remote-desktop-token");
}

}  // namespace
}  // namespace penwright
