// The headless driver reads back what a frame drew; the screen tests rely on it.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/screens/fonts.hpp"
#include "common/utf8.hpp"
#include "ui_driver.hpp"

namespace penwright::testing {
namespace {

// Checks that the driver reads texts, colours, font sizes and clicks back as they were drawn, and
// that the glyph atlas covers what the screens draw. Tests wrap their widgets in a bare window
// that fills the display, hand that to show(), run a frame and only then query, since find() and
// shows() answer from the last frame. The font tests call note() before frame(), because glyphs
// are made ahead of the next frame, and they read the atlas through ImGui::GetIO(), so a UiDriver
// must exist first.
void in_panel(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

TEST(UiDriver, RecoversTextsWithTheirSpacesColoursAndFonts) {
    UiDriver ui;
    ui.note("😀");  // outside the fonts' common set: its glyph is made for this text
    ui.show([] {
        in_panel([] {
            ImGui::TextUnformatted("Two  spaces and\ttab");
            ImGui::TextColored(ImVec4(1, 0, 0, 1), "red");
            ImGui::SameLine();
            ImGui::TextUnformatted("next widget");
            ImGui::TextUnformatted("Zoë Жанна Ωμέγα € ✓ ● ❤ 😀");
            ImGui::PushFont(heading_font());
            ImGui::TextUnformatted("Big");
            ImGui::PopFont();
        });
    });
    ui.frame();
    // The double space has to survive as two spaces, and the tab comes back as four, because ImGui
    // advances a tab by four space widths and draws nothing for it.
    const DrawnText* spaced = ui.find("Two  spaces and    tab");
    ASSERT_NE(spaced, nullptr) << ui.screen_text();
    EXPECT_EQ(spaced->colour, style_colour(ImGuiCol_Text));
    ASSERT_NE(ui.find("red"), nullptr);
    EXPECT_EQ(ui.find("red")->colour, IM_COL32(255, 0, 0, 255));
    EXPECT_NE(ui.find("next widget"), nullptr) << "the gap between widgets separates runs";
    EXPECT_EQ(ui.find("red next widget"), nullptr);
    // A run holds glyphs of one font only, so finding this whole line also shows that Latin,
    // Cyrillic, Greek, symbols and the noted emoji all come from the same ImFont.
    EXPECT_NE(ui.find("Zoë Жанна Ωμέγα € ✓ ● ❤ 😀"), nullptr) << ui.screen_text();
    ASSERT_NE(ui.find("Big"), nullptr);
    EXPECT_EQ(ui.find("Big")->font_size, HEADING_FONT_SIZE);
    EXPECT_EQ(spaced->font_size, BODY_FONT_SIZE);
    EXPECT_LT(spaced->box.max.y, ui.find("red")->box.min.y + 0.5f);
}

TEST(UiDriver, WrappedAndClippedTexts) {
    UiDriver ui;
    const std::string sentence =
        "This sentence is far too long to fit on a single line of a window that is only this wide.";
    ui.show([&] {
        in_panel([&] {
            ImGui::TextWrapped("%s", sentence.c_str());
            // One and a half lines high: "first" fits whole, "second" is cut through the middle
            // and "third" lies outside, so the test covers a partly visible line as well as a
            // hidden one.
            ImGui::BeginChild("##short", ImVec2(0.0f, ImGui::GetTextLineHeight() * 1.5f));
            ImGui::TextUnformatted("first\nsecond\nthird");
            ImGui::EndChild();
        });
    });
    ui.frame();
    // find() wants one run equal to the text, which a wrapped sentence never is; shows() compares
    // across lines.
    EXPECT_EQ(ui.find(sentence), nullptr) << "it wraps";
    EXPECT_TRUE(ui.shows(sentence)) << ui.screen_text();
    EXPECT_NE(ui.find("first"), nullptr);
    EXPECT_EQ(ui.find("second"), nullptr) << "cut by the child's clip rectangle";
    EXPECT_EQ(ui.find("third"), nullptr);
    EXPECT_FALSE(ui.shows("third"));
}

TEST(UiDriver, ButtonActsInTheFrameOfTheClickAndTypingReachesTheBox) {
    UiDriver ui;
    int clicks = 0;
    int frame_of_click = -1;
    int frame = 0;
    std::string text;
    ui.show([&] {
        in_panel([&] {
            ++frame;
            if (ImGui::Button("Press me")) {
                ++clicks;
                frame_of_click = frame;
            }
            ImGui::InputText("##box", &text);
        });
    });
    ui.frame();
    ASSERT_TRUE(ui.click_text("Press me"));
    EXPECT_EQ(clicks, 1);
    // The counter rises once per drawn frame, so equality means that no frame ran after the one in
    // which the button reported the click.
    EXPECT_EQ(frame_of_click, frame);
    ASSERT_TRUE(ui.click_text("Press me"));
    EXPECT_EQ(clicks, 2);

    const DrawnText* button = ui.find("Press me");
    // The box has no visible label to search for, so the point is worked out from the button above
    // it: 15 pixels below the bottom of its text. The pointer belongs to the last frame's texts
    // and must not be used once click() has run new frames.
    ui.click(ImVec2(button->box.centre().x, button->box.max.y + 15.0f));
    ui.type("a€😀");
    // Backspace has to take away the whole emoji, four bytes in UTF-8, and leave "a€", so that the
    // "b" typed next gives "a€b".
    ui.press(ImGuiKey_Backspace);
    ui.type("b");
    EXPECT_EQ(text, "a€b");
}

TEST(Fonts, CoverTheScriptsAndSymbolsTheScreensUse) {
    UiDriver ui;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ASSERT_EQ(atlas.Fonts.Size, 2) << "body and heading fonts from the system font";
    EXPECT_EQ(atlas.Fonts[0]->FontSize, BODY_FONT_SIZE);
    EXPECT_EQ(heading_font(), atlas.Fonts[1]);
    EXPECT_EQ(heading_font()->FontSize, HEADING_FONT_SIZE);
    // FindGlyphNoFallback returns null for a missing character, whereas FindGlyph would hand back
    // the replacement glyph and hide the gap.
    for (const char32_t c : decode_utf8("AzÀÿĀžƀɏΑωАяЁ—…€●❤✓→\uFFFD")) {
        EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
            << "U+" << std::hex << static_cast<unsigned>(c);
    }
    for (const char32_t c : decode_utf8("Penwright Starting in: 0.1 seconds...!")) {
        EXPECT_NE(heading_font()->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
            << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

// Glyphs outside the common set are made when a text needs them, from the first
// font that has them; a character no font has is searched for once.
TEST(Fonts, GlyphsAreMadeForTheCharactersInUse) {
    std::vector<FontFace> faces = system_font_faces();
    ASSERT_FALSE(faces.empty());
    int searches = 0;
    std::vector<char32_t> searched;
    const FontFace main = faces.front();
    // The search records each call and returns the face the atlas already has, so it can never
    // supply a missing glyph. It captures the two locals by reference; they are declared before
    // the driver and so outlive it.
    FontAtlas fonts{{main}, [&](const std::vector<char32_t>& chars) {
                        ++searches;
                        searched = chars;
                        return std::vector<FontFace>{main};  // nothing new
                    }};
    UiDriver ui{ImVec2(480.0f, 480.0f), std::move(fonts)};
    const ImFont& body = *ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_EQ(body.FindGlyphNoFallback(0x05E9), nullptr) << "Hebrew is not made before it is used";
    EXPECT_EQ(searches, 0);

    // The Hebrew letters are in the main font and need only a rebuild; U+10FFFD is a private-use
    // character, so it stands for one that no font has.
    ui.note("שלום \U0010FFFD");
    EXPECT_TRUE(ui.fonts().needs_build());
    ui.frame();
    // Looked up again after the rebuild instead of relying on the earlier reference.
    const ImFont& rebuilt = *ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_NE(rebuilt.FindGlyphNoFallback(0x05E9), nullptr) << "the main font has Hebrew";
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(searched, std::vector<char32_t>{U'\U0010FFFD'}) << "only what the fonts lack is searched for";
    EXPECT_EQ(ui.fonts().unavailable(), std::vector<char32_t>{U'\U0010FFFD'});

    ui.note("שלום \U0010FFFD again ✓");  // nothing new
    EXPECT_FALSE(ui.fonts().needs_build());
    ui.note("Ж");
    EXPECT_FALSE(ui.fonts().needs_build()) << "the common set is always there";
    // The second letter is new and forces another build while U+10FFFD is still lacking, which is
    // when a repeated search would show up in the count.
    ui.note("ש\u05D1");
    ui.frame();
    EXPECT_EQ(searches, 1) << "a character no font has is not searched for again";
}

TEST(Fonts, InvisibleCharactersTakeNoRoom) {
    UiDriver ui;
    ui.note("❤\uFE0F\u200D");
    ui.frame();
    const ImFont& body = *ImGui::GetIO().Fonts->Fonts[0];
    // The variation selector and the zero-width joiner need glyphs of their own with no advance;
    // without one, the fallback glyph would be drawn and take up room.
    for (const ImWchar c : {0xFE0Fu, 0x200Du}) {
        const ImFontGlyph* g = body.FindGlyphNoFallback(c);
        ASSERT_NE(g, nullptr) << std::hex << c;
        EXPECT_EQ(g->AdvanceX, 0.0f) << std::hex << c;
    }
}

TEST(Fonts, OnlyWellFormedFontFilesAreUsed) {
    // Pads with zeros to 64 bytes, so that a case is judged by its content and not refused merely
    // for being short; the "empty" case goes around this helper.
    auto bytes = [](std::initializer_list<unsigned> b) {
        std::vector<unsigned char> out;
        for (const unsigned v : b) out.push_back(static_cast<unsigned char>(v));
        out.resize(std::max<std::size_t>(out.size(), 64), 0);
        return out;
    };
    // Indices count from zero: a collection of two faces accepts 1 and refuses 2, and a single
    // font has only face 0.
    const struct {
        const char* name;
        std::vector<unsigned char> data;
        int index;
        bool font;
    } cases[] = {
        {"TrueType", bytes({0, 1, 0, 0}), 0, true},
        {"OpenType with CFF", bytes({'O', 'T', 'T', 'O'}), 0, true},
        {"face 1 of a single font", bytes({0, 1, 0, 0}), 1, false},
        {"collection, face 1 of 2",
         bytes({'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 20, 0, 0, 0, 24, 0, 0, 0, 0, 0, 1, 0, 0}), 1,
         true},
        {"collection, face 2 of 2", bytes({'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 20, 0, 0, 0, 24}), 2,
         false},
        {"collection, face past the end", bytes({'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}), 0, false},
        {"PNG", bytes({0x89, 'P', 'N', 'G'}), 0, false},
        {"empty", {}, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(looks_like_font(c.data, c.index), c.font) << c.name;
}

}  // namespace
}  // namespace penwright::testing
