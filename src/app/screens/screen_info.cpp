/*
 * Draws three tabs of fixed and computed text with a Back button under them. tab_row settles
 * flow.info_tab first, then section builds that tab's content as a list of blocks, content_height
 * measures it and draw_block draws it. Measuring and drawing must agree for each kind of block,
 * because the scrolling area gets its height from the measurement. A link that fails to open
 * reports through the shared ErrorLine, which is shown under Back and counted in the space kept
 * free there.
 */
#include "app/screens/screens.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/desktop/desktop.hpp"
#include "app/screens/widgets.hpp"
#include "common/build_info.hpp"
#include "generation/language_service.hpp"
#include "generation/request_checks.hpp"

namespace penwright {

namespace {

// For a Link, `text` is both the words shown and the address opened; for a Space it is not used.
struct Block {
    enum Kind { Text, Space, Link };
    Kind kind;
    std::string text;
};

// Where a run's text goes, and whether it leaves this computer.
std::string destination(const WritingService& service) {
    const std::string address = service_address(exchange_config(service));
    if (address.empty()) return "No address of the writing service is set yet.";
    std::string text = "Your text goes to " + address + ".";
    // This sentence is a promise to the user, so it must stay behind the loopback test.
    if (is_loopback_address(address)) text += " That address is on this computer: nothing leaves this machine.";
    return text;
}

// A new InfoTab needs a case here and an entry in tab_row's TABS; without a case it gets an empty
// list.
std::vector<Block> section(const WritingService& service, InfoTab tab) {
    using namespace build_info;
    switch (tab) {
        case InfoTab::About:
            return {
                {Block::Text, std::string("Developed with ❤ by ") + DEVELOPER_NAME + " \n" + WEB_PAGE},
                {Block::Space, ""},
                {Block::Text, std::string("Application icon from ") + ICON_SITE + ":"},
                {Block::Link, ICON_LINK},
                {Block::Space, ""},
                {Block::Text, std::string("Version ") + VERSION},
            };
        case InfoTab::Terms:
            return {{Block::Text,
                     "By using Penwright, you agree to abide by all applicable laws and not misuse the "
                     "service. No warranty is provided. Use at your own risk."}};
        // These words describe what other code sends and keeps, so a change to the profile sent or
        // to the history must be matched here.
        case InfoTab::Privacy:
            return {{Block::Text,
                     "We do not sell or share your data. When a run starts, your profile (without the date of "
                     "birth) and your instructions are sent to the language-model service that writes the text. "
                     "For questions, contact: " +
                         std::string(CONTACT_EMAIL) + "."},
                    {Block::Space, ""},
                    {Block::Text, destination(service)},
                    {Block::Space, ""},
                    {Block::Text,
                     "Penwright keeps a history of its runs (the instructions, the text, the model, the tokens and "
                     "how each run ended) on this computer only, readable only by you, unless you turn it off in "
                     "Settings under History; there you also choose how long runs are kept and can delete them "
                     "all. The API key is never kept there."}};
    }
    return {};
}

// Each case has to give the height that draw_block's widget for that kind takes up, with text
// wrapped at `wrap_width`.
float block_height(const Block& b, float wrap_width) {
    switch (b.kind) {
        case Block::Text: return ImGui::CalcTextSize(b.text.c_str(), nullptr, false, wrap_width).y;
        case Block::Space: return points(SPACE);
        case Block::Link: return ImGui::GetTextLineHeight();
    }
    return 0.0f;
}

float content_height(std::span<const Block> blocks, float wrap_width) {
    float height = 0.0f;
    for (const Block& b : blocks) height += block_height(b, wrap_width);
    // Spacing falls between blocks, not after the last: heights of 40, 10 and 20 with spacing 4
    // give 70 + 2 * 4 = 78. The test for an empty list keeps the unsigned size from wrapping round
    // at 0 - 1.
    const auto gaps = static_cast<float>(blocks.size() > 0 ? blocks.size() - 1 : 0);
    return height + gaps * ImGui::GetStyle().ItemSpacing.y;
}

void draw_block(ErrorLine& error, const Block& b) {
    switch (b.kind) {
        case Block::Text: label(b.text); break;
        case Block::Space: vertical_space(); break;
        case Block::Link:
            if (!hyperlink(b.text)) break;
            // The message names the link as well as the reason, so the user still has the address
            // when opening it fails.
            if (const IoResult opened = open_url(b.text); !opened)
                show_trouble(error, Trouble::LinkNotOpened, b.text + ": " + opened.error().text());
            break;
    }
}

void tab_row(ScreenFlow& flow) {
    struct Tab {
        InfoTab tab;
        const char* name;
    };
    constexpr Tab TABS[] = {
        {InfoTab::About, "About"}, {InfoTab::Terms, "Terms of Service"}, {InfoTab::Privacy, "Privacy Policy"}};
    // Applied only after the loop, so that all tabs are drawn against the same choice. Set at
    // once, a click on About while Privacy is open would leave no tab highlighted for that frame.
    std::optional<InfoTab> clicked;
    for (const Tab& t : TABS) {
        // This relies on About being first in TABS: it alone starts the row.
        if (t.tab != InfoTab::About) ImGui::SameLine();
        // A Selectable without a width takes the rest of the row, so each tab gets its own text's
        // size.
        const ImVec2 size = ImGui::CalcTextSize(t.name);
        if (ImGui::Selectable(t.name, flow.info_tab == t.tab, 0, size)) clicked = t.tab;
    }
    if (clicked) flow.info_tab = *clicked;
}

}  // namespace

void draw_info_screen(ScreenFlow& flow, const WritingService& service, ErrorLine& error) {
    heading("Penwright Information");
    tab_row(flow);
    ImGui::Separator();

    // The content scrolls inside its area when it would push Back (and the error
    // line under it) out of the window.
    const std::vector<Block> blocks = section(service, flow.info_tab);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::GetContentRegionAvail().x;
    // What vertical_space and Back need under the content. With spacing 4, a space of 10 and a
    // button of 23, that is 4 + 10 + 4 + 23 = 41.
    float footer = style.ItemSpacing.y + points(SPACE) + style.ItemSpacing.y + ImGui::GetFrameHeight();
    if (error.text) footer += style.ItemSpacing.y + ImGui::CalcTextSize(error.text->c_str(), nullptr, false, width).y;
    const float room = std::max(ImGui::GetContentRegionAvail().y - footer, ImGui::GetTextLineHeight());
    // Short content keeps its own height, so Back follows it directly. With room for 259, content
    // of 78 gets 78, and content of 400 gets 259 and scrolls.
    const float height = std::min(content_height(blocks, width), room);
    ImGui::BeginChild("##info_content", ImVec2(0.0f, height));
    for (const Block& b : blocks) draw_block(error, b);
    ImGui::EndChild();

    vertical_space();
    if (ImGui::Button("Back")) flow.screen = leave_to(flow);
    error_line(error.text);
}

}  // namespace penwright
