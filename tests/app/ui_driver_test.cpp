// The headless driver reads back what a frame drew; the screen tests rely on it.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/fonts.hpp"
#include "common/utf8.hpp"
#include "ui_driver.hpp"

namespace penwright::testing {
namespace {

void in_panel(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

TEST(UiDriver, RecoversTextsWithTheirSpacesColoursAndFonts) {
    UiDriver ui;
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
    const DrawnText* spaced = ui.find("Two  spaces and    tab");
    ASSERT_NE(spaced, nullptr) << ui.screen_text();
    EXPECT_EQ(spaced->colour, style_colour(ImGuiCol_Text));
    ASSERT_NE(ui.find("red"), nullptr);
    EXPECT_EQ(ui.find("red")->colour, IM_COL32(255, 0, 0, 255));
    EXPECT_NE(ui.find("next widget"), nullptr) << "the gap between widgets separates runs";
    EXPECT_EQ(ui.find("red next widget"), nullptr);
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
            ImGui::BeginChild("##short", ImVec2(0.0f, ImGui::GetTextLineHeight() * 1.5f));
            ImGui::TextUnformatted("first\nsecond\nthird");
            ImGui::EndChild();
        });
    });
    ui.frame();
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
    EXPECT_EQ(frame_of_click, frame);
    ASSERT_TRUE(ui.click_text("Press me"));
    EXPECT_EQ(clicks, 2);

    const DrawnText* button = ui.find("Press me");
    ui.click(ImVec2(button->box.centre().x, button->box.max.y + 15.0f));
    ui.type("a€😀");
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
    for (const char32_t c : decode_utf8("AzÀÿĀžƀɏΑωАяЁ—…€●❤✓→😀")) {
        for (const ImFont* font : atlas.Fonts) {
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

}  // namespace
}  // namespace penwright::testing
