#include "app/screens/imgui_internals.hpp"

#include <imgui_internal.h>

// Checked against Dear ImGui 1.86: Debian's source package and the version
// vcpkg.json pins for Windows. On an upgrade, recheck each function below
// against the new imgui_internal.h and imgui_draw.cpp, in particular:
// - ActiveIdUsingKeyInputMask, which 1.87 and later replace with key ownership
//   (SetKeyOwner, ActiveIdUsingAllKeyboardKeys);
// - NavActivateInputId and NavNextActivateId/ImGuiActivateFlags_PreferInput,
//   renamed or merged as the navigation changed after 1.86;
// - ItemAdd's extra flags (ImGuiItemFlags_Inputable) and InputTextEx's
//   parameters;
// - ImFontAtlas::AddFont, whose steps add_font_in_place repeats without the
//   copy (1.92 rebuilt the atlas around dynamic font sizes);
// - Escape in an active text box still reverting its text (release_active_item).
// The screen tests (tests/app) drive every one of these paths headless.
static_assert(IMGUI_VERSION_NUM == 18600, "imgui_internals.cpp was written for Dear ImGui 1.86; recheck it");

namespace penwright {

ImGuiID active_item() { return ImGui::GetActiveID(); }

void release_active_item() { ImGui::ClearActiveID(); }

bool activation_pending(ImGuiID item) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.NavActivateId == item || g.NavActivateInputId == item;
}

void activate_for_input_next_frame(ImGuiID item) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.NavNextActivateId = item;
    g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
}

void add_inputable_item(ImGuiID item, ImVec2 min, ImVec2 max) {
    ImGui::ItemAdd(ImRect(min, max), item, nullptr, ImGuiItemFlags_Inputable);
}

float window_inner_right() { return ImGui::GetCurrentWindow()->InnerRect.Max.x; }

bool multiline_input_with_hint(const char* id, const char* hint, char* buffer, int buffer_size, ImVec2 size,
                               ImGuiInputTextFlags flags, ImGuiInputTextCallback callback, void* user_data) {
    return ImGui::InputTextEx(id, hint, buffer, buffer_size, size, flags | ImGuiInputTextFlags_Multiline, callback,
                              user_data);
}

void leave_tab_to_navigation(ImGuiID item) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId == item) g.ActiveIdUsingKeyInputMask &= ~(ImU64{1} << ImGuiKey_Tab);
}

ImFont* add_font_in_place(ImFontAtlas& atlas, std::span<const unsigned char> bytes, ImFontConfig config) {
    if (!config.MergeMode) atlas.Fonts.push_back(IM_NEW(ImFont));
    config.FontData = const_cast<unsigned char*>(bytes.data());  // read only, as the atlas uses it
    config.FontDataSize = static_cast<int>(bytes.size());
    config.FontDataOwnedByAtlas = false;
    config.DstFont = atlas.Fonts.back();
    if (config.DstFont->EllipsisChar == static_cast<ImWchar>(-1)) config.DstFont->EllipsisChar = config.EllipsisChar;
    atlas.ConfigData.push_back(config);
    atlas.TexReady = false;
    atlas.ClearTexData();
    return config.DstFont;
}

}  // namespace penwright
