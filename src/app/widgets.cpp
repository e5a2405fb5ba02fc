/*
 * Small Dear ImGui building blocks, drawn at the cursor of the current window. Plain, coloured and
 * status texts share one wrapping label, which breaks lines at the window's right edge. The
 * editing widgets write straight into the caller's string or enum and report a change through
 * their return value, so no state is kept here between frames. The multi-line box relies on
 * helpers for its height, its wrapped hint and the growth of its string.
 */
#include "app/widgets.hpp"

#include <algorithm>
#include <cstring>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/fonts.hpp"

namespace penwright {

namespace {

// Keeps a std::string the buffer of a text box as it grows.
int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* str = static_cast<std::string*>(data->UserData);
        str->resize(static_cast<std::size_t>(data->BufTextLen));
        // Resizing can move the characters, so ImGui must get the new address before it goes on
        // writing.
        data->Buf = str->data();
    }
    return 0;
}

// The box draws its hint on one line, cut at its edge; break it into lines that fit.
std::string wrap_to_width(const char* text, float width) {
    const ImFont* font = ImGui::GetFont();
    // The wrap call wants a factor, not a size: a font built at 20 and drawn at 30 gives 1.5.
    const float scale = ImGui::GetFontSize() / font->FontSize;
    const char* const end = text + std::strlen(text);
    std::string out;
    for (const char* line = text; line < end;) {
        const char* brk = font->CalcWordWrapPositionA(scale, line, end, width);
        if (brk == line) {  // not even one character fits: take it anyway
            // Steps past the lead byte and then the UTF-8 continuation bytes (10xxxxxx), so a
            // three-byte character moves brk by 3 and is never split. Without this step the loop
            // would not advance.
            ++brk;
            while (brk < end && (static_cast<unsigned char>(*brk) & 0xC0) == 0x80) ++brk;
        }
        out.append(line, brk);
        line = brk;
        while (line < end && *line == ' ') ++line;
        if (line < end) out += '\n';
    }
    return out;
}

}  // namespace

void heading(const char* text) {
    ImFont* font = heading_font();
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    if (font != nullptr) ImGui::PopFont();
}

void label(const std::string& text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

void coloured_label(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    label(text);
    ImGui::PopStyleColor();
}

void status_row(bool ok, const char* text) {
    ImGui::TextColored(ok ? GREEN : RED, "●");
    ImGui::SameLine();
    label(text);
}

bool text_field(const char* id, std::string& text, float width) {
    if (width > 0.0f) ImGui::SetNextItemWidth(width);
    return ImGui::InputText(id, &text);
}

float text_box_height(const std::string& text, int min_rows) {
    // Newlines plus one, so an empty text counts as one line; "a\nb" with min_rows 3 gives max(3,
    // 2) = 3 rows.
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    return static_cast<float>(std::max(min_rows, lines)) * ImGui::GetTextLineHeight() +
           ImGui::GetStyle().FramePadding.y * 2.0f;
}

bool text_box(const char* id, const char* hint, std::string& text, int min_rows) {
    // The public multi-line box has no hint; the internal one draws it.
    const ImVec2 size{-FLT_MIN, text_box_height(text, min_rows)};
    const std::string wrapped_hint =
        wrap_to_width(hint, ImGui::GetContentRegionAvail().x - 2.0f * ImGui::GetStyle().FramePadding.x);
    constexpr ImGuiInputTextFlags flags = static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_Multiline) |
                                          ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_AllowTabInput;
    // The size passed includes the terminating null, hence capacity plus one. When an edit needs
    // more, ImGui calls resize_string with &text as its user data.
    return ImGui::InputTextEx(id, wrapped_hint.c_str(), text.data(), static_cast<int>(text.capacity()) + 1, size, flags,
                              resize_string, &text);
}

bool gender_combo(const char* label, Gender& gender) {
    bool changed = false;
    if (ImGui::BeginCombo(label, std::string(display_name(gender)).c_str())) {
        for (const Gender g : ALL_GENDERS) {
            const std::string name{display_name(g)};
            // Picking the value already selected does not count as a change.
            if (ImGui::Selectable(name.c_str(), g == gender) && g != gender) {
                gender = g;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

bool hyperlink(const std::string& text) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    // The text keeps apart buttons that share the "##link" label; links with equal text need
    // different IDs pushed around them.
    ImGui::PushID(text.c_str());
    const bool clicked = ImGui::InvisibleButton("##link", size);
    ImGui::PopID();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    const ImU32 colour = ImGui::GetColorU32(LINK_COLOUR);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // The button is invisible and has moved the cursor on, so the text is painted at the position
    // saved before it.
    draw.AddText(pos, colour, text.c_str());
    const float underline_y = pos.y + size.y - 1.0f;
    draw.AddLine(ImVec2(pos.x, underline_y), ImVec2(pos.x + size.x, underline_y), colour);
    return clicked;
}

}  // namespace penwright
