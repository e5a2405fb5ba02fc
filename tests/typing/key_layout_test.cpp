// How characters become keys of a layout, and which windows are remote desktops
// or virtual machines: pure tables.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "typing/key_layout.hpp"
#include "typing/remote_clients.hpp"

namespace penwright {
namespace {

// Bits of the second value in a stroke such as {18, SHIFT}: 0 means the key alone, and SHIFT |
// LEVEL3 means both held.
constexpr std::uint8_t SHIFT = MODIFIER_SHIFT, LEVEL3 = MODIFIER_LEVEL3;

// A small German-like layout: e with € on AltGr, a, a space, and one key whose
// levels are the dead circumflex and the dead acute.
KeyLayout small_layout() {
    // The gaps matter as much as the entries: the tests below count on there being no A, no x and
    // no dead diaeresis. Adding one of them turns an expected empty or missing result into a
    // stroke.
    KeyLayout layout;
    layout.add(U'e', {18, 0});
    layout.add(U'E', {18, SHIFT});
    layout.add(U'€', {18, LEVEL3});
    layout.add(U'a', {30, 0});
    // Needed for a lone accent too: ^ comes out as the dead circumflex followed by this key, {13,
    // 0} then {65, 0}.
    layout.add(U' ', {65, 0});
    // Dead keys are filed under the combining mark, not under the visible accent. Both marks share
    // key 13, so only the modifier tells â from á.
    layout.add_dead(U'\u0302', {13, 0});
    layout.add_dead(U'\u0301', {13, SHIFT});
    return layout;
}

TEST(KeyLayout, MakesACharacterWithItsOwnKeyOrADeadKeyAndItsBase) {
    const KeyLayout layout = small_layout();
    // An empty stroke list means that the layout cannot make the character. For Ê the expected
    // path is a split into E and U+0302, then the dead key {13, 0}, then E's own stroke {18,
    // SHIFT}; the shift belongs to the base alone. ´ stays empty although the dead acute and the
    // space are both there.
    const struct {
        const char* name;
        char32_t c;
        std::vector<KeyStroke> strokes;
    } cases[] = {
        {"its own key", U'e', {{18, 0}}},
        {"a shifted level", U'E', {{18, SHIFT}}},
        {"the AltGr level", U'€', {{18, LEVEL3}}},
        {"a dead key and the base", U'â', {{13, 0}, {30, 0}}},
        {"a shifted dead key and the base", U'á', {{13, SHIFT}, {30, 0}}},
        {"a dead key and a capital base", U'Ê', {{13, 0}, {18, SHIFT}}},
        {"a dead key alone, then a space", U'^', {{13, 0}, {65, 0}}},
        {"no base on the layout", U'Â', {}},
        {"no dead key for the accent", U'ä', {}},
        {"an acute alone is not the same everywhere", U'´', {}},
        {"another script", U'中', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strokes_for(layout, c.c), c.strokes);
    }
}

TEST(KeyLayout, KeepsTheStrokeWithTheFewestModifiers) {
    // Both orders of adding are tried, since a layout that just kept the first stroke, or just the
    // last, would pass one of them.
    for (const bool plain_first : {true, false}) {
        KeyLayout layout;
        // The plain stroke has the higher key number, so picking the lowest key would fail here:
        // only the modifiers may decide.
        const KeyStroke plain{2, 0}, altgr_shift{1, SHIFT | LEVEL3};
        layout.add(U'x', plain_first ? plain : altgr_shift);
        layout.add(U'x', plain_first ? altgr_shift : plain);
        layout.add_dead(U'\u0300', plain_first ? plain : altgr_shift);
        layout.add_dead(U'\u0300', plain_first ? altgr_shift : plain);
        EXPECT_EQ(layout.characters.at(U'x'), plain);
        EXPECT_EQ(layout.dead_keys.at(U'\u0300'), plain);
    }
}

TEST(KeyLayout, NamesEachCharacterItCannotMakeOnceInTheOrderOfTheText) {
    // The second 中 and the second x are not repeated, and â is left out because a dead key and a
    // make it. Â is reported, having no base.
    EXPECT_EQ(missing_characters(small_layout(), "e a\n\tâ中x中Â x"), U"中xÂ");
    // The layout is empty, without even a space, so these characters must be passed over without
    // looking them up.
    EXPECT_EQ(missing_characters(KeyLayout{}, "\n\t "), U"") << "line breaks, tabs and spaces are keys of their own";
}

TEST(KeyLayout, AccentedLettersSplitIntoBaseAndMark) {
    EXPECT_EQ(accent_parts(U'é')->base, U'e');
    EXPECT_EQ(accent_parts(U'é')->mark, U'\u0301');
    EXPECT_EQ(accent_parts(U'Ž')->base, U'Z');
    EXPECT_EQ(accent_parts(U'Ž')->mark, U'\u030C');
    EXPECT_EQ(accent_parts(U'ą')->mark, U'\u0328');
    EXPECT_FALSE(accent_parts(U'x'));
    // ß is a letter of its own, with no base and mark to split into.
    EXPECT_FALSE(accent_parts(U'ß'));
    // The two lookups run in opposite directions: from the visible accent to its combining mark,
    // and from the mark back to the accent.
    EXPECT_EQ(mark_of_spacing_accent(U'^'), U'\u0302');
    EXPECT_EQ(spacing_accent(U'\u0300'), U'`');
    EXPECT_FALSE(mark_of_spacing_accent(U'a'));
}

// One program of each entry of the list, as X11 (WM_CLASS instance and class) or
// Windows (the executable) names it, and programs that are none.
TEST(RemoteClients, KnowsTheWindowsOfRemoteDesktopsAndVirtualMachines) {
    using enum RemoteClient::Kind;
    // The expected name is the first one given, with its capitals kept and a final .exe cut off in
    // either case: MSTSC.EXE gives MSTSC. The last rows are near misses: VirtualBox Manager is no
    // machine's window, and .exe has nothing left before its ending.
    const struct {
        std::vector<std::string> names;
        std::optional<RemoteClient::Kind> kind;
        std::string shown;
    } cases[] = {
        {{"xfreerdp", "xfreerdp"}, RemoteDesktop, "xfreerdp"},
        {{"wlfreerdp"}, RemoteDesktop, "wlfreerdp"},
        {{"sdl-freerdp3"}, RemoteDesktop, "sdl-freerdp3"},
        {{"mstsc.exe"}, RemoteDesktop, "mstsc"},
        {{"MSTSC.EXE"}, RemoteDesktop, "MSTSC"},
        {{"msrdc.exe"}, RemoteDesktop, "msrdc"},
        {{"msrdcw.exe"}, RemoteDesktop, "msrdcw"},
        {{"org.remmina.Remmina", "org.remmina.Remmina"}, RemoteDesktop, "org.remmina.Remmina"},
        {{"rdesktop", "rdesktop"}, RemoteDesktop, "rdesktop"},
        {{"krdc", "krdc"}, RemoteDesktop, "krdc"},
        {{"vinagre", "Vinagre"}, RemoteDesktop, "vinagre"},
        {{"org.gnome.Connections"}, RemoteDesktop, "org.gnome.Connections"},
        {{"Wfica", "Wfica"}, RemoteDesktop, "Wfica"},
        {{"wfica32.exe"}, RemoteDesktop, "wfica32"},
        {{"CDViewer.exe"}, RemoteDesktop, "CDViewer"},
        {{"vncviewer", "Vncviewer"}, RemoteDesktop, "vncviewer"},
        {{"xtightvncviewer", "Vncviewer"}, RemoteDesktop, "xtightvncviewer"},
        {{"tvnviewer.exe"}, RemoteDesktop, "tvnviewer"},
        {{"TeamViewer.exe"}, RemoteDesktop, "TeamViewer"},
        {{"AnyDesk.exe"}, RemoteDesktop, "AnyDesk"},
        {{"rustdesk", "rustdesk"}, RemoteDesktop, "rustdesk"},
        {{"nxplayer.bin", "nxplayer.bin"}, RemoteDesktop, "nxplayer.bin"},
        {{"remote-viewer", "Remote-viewer"}, RemoteDesktop, "remote-viewer"},
        {{"virt-viewer", "Virt-viewer"}, VirtualMachine, "virt-viewer"},
        {{"virt-manager", "Virt-manager"}, VirtualMachine, "virt-manager"},
        {{"qemu", "qemu-system-x86_64"}, VirtualMachine, "qemu"},
        {{"VirtualBox Machine", "VirtualBox Machine"}, VirtualMachine, "VirtualBox Machine"},
        {{"VirtualBoxVM.exe"}, VirtualMachine, "VirtualBoxVM"},
        {{"vmware", "Vmware"}, VirtualMachine, "vmware"},
        {{"vmplayer.exe"}, VirtualMachine, "vmplayer"},
        {{"vmconnect.exe"}, VirtualMachine, "vmconnect"},
        {{"org.gnome.Boxes"}, VirtualMachine, "org.gnome.Boxes"},
        {{"Navigator", "firefox"}, std::nullopt, ""},
        {{"xterm", "XTerm"}, std::nullopt, ""},
        {{"notepad.exe"}, std::nullopt, ""},
        {{"VirtualBox Manager", "VirtualBox Manager"}, std::nullopt, ""},
        {{".exe", ""}, std::nullopt, ""},
        {{}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // The row without names has no front() to read, hence the fixed label.
        SCOPED_TRACE(c.names.empty() ? std::string("no names") : c.names.front());
        const auto client = remote_client(c.names);
        // Has to stop the test on a mismatch: past it, a client that was found implies that c.kind
        // holds a value, which the comparison below dereferences.
        ASSERT_EQ(client.has_value(), c.kind.has_value());
        if (!client) continue;
        EXPECT_EQ(client->kind, *c.kind);
        EXPECT_EQ(client->name, c.shown);
    }
}

}  // namespace
}  // namespace penwright
