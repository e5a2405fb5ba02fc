#include "app/screens/widgets.hpp"

#include <algorithm>
#include <cstring>

#include <imgui_stdlib.h>

#include "app/screens/fonts.hpp"
#include "app/screens/imgui_internals.hpp"

namespace penwright {

namespace {

// Keeps a std::string the buffer of a text box as it grows.
int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* str = static_cast<std::string*>(data->UserData);
        str->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = str->data();
    }
    return 0;
}

// The box draws its hint on one line, cut at its edge; break it into lines that fit.
std::string wrap_to_width(const char* text, float width) {
    const ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    const char* const end = text + std::strlen(text);
    std::string out;
    for (const char* line = text; line < end;) {
        const char* brk = font->CalcWordWrapPositionA(scale, line, end, width);
        if (brk == line) {  // not even one character fits: take it anyway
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

int line_count(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

float rows_height(int rows) {
    return static_cast<float>(rows) * ImGui::GetTextLineHeight() + 2.0f * ImGui::GetStyle().FramePadding.y;
}

// The box's height: its content's, at least `min_height` and at most `max_height`.
// Where the window has less room than the minimum, the box gives way down to
// three rows so that what follows it stays in sight.
float box_height(float content, float min_height, float max_height) {
    if (max_height < min_height) return std::max(max_height, rows_height(3));
    return std::clamp(content, min_height, max_height);
}

// The toolkit's Escape puts back the text the box had when it got the focus,
// throwing a long edit away; here the box only lets go of the focus.
void keep_edit_on_escape(ImGuiID item) {
    if (active_item() == item && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        release_active_item();
    }
}

// A read-only, wrapped view in the box's place, looking like the box. It takes
// the box's place in the Tab order; a click or Tab opens the editor in the next
// frame.
void wrapped_view(ImGuiID item, const std::string& text, float min_height, float max_height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float wrap_width = ImGui::GetContentRegionAvail().x - 2.0f * style.FramePadding.x - style.ScrollbarSize;
    const float content =
        ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap_width).y + 2.0f * style.FramePadding.y;
    const ImVec2 size{-FLT_MIN, box_height(content, min_height, max_height)};

    ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.FrameRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, style.FrameBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.FramePadding);
    // A child without a border gets no padding unless asked; the box has its frame's.
    ImGui::BeginChild(item + 1, size, true, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    label(text);
    const bool clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                         ImGui::GetMousePos().x < window_inner_right();  // not on the scrollbar
    if (ImGui::IsWindowHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    ImGui::EndChild();

    add_inputable_item(item, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (clicked) activate_for_input_next_frame(item);
}

}  // namespace

void vertical_space(float size) { ImGui::Dummy(ImVec2(0.0f, points(size))); }

float points(float size) { return size * ui_scale(); }

void tooltip(const char* text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 20.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool button(const char* text, const char* explanation) {
    const bool clicked = ImGui::Button(text);
    tooltip(explanation);
    return clicked;
}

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

void status_row(bool ok, const std::string& text) {
    ImGui::TextColored(ok ? GREEN : RED, "●");
    ImGui::SameLine();
    label(text);
}

void error_line(const std::optional<std::string>& message) {
    if (message) coloured_label(RED, *message);
}

bool text_field(const char* id, std::string& text, float width) {
    keep_edit_on_escape(ImGui::GetID(id));
    if (width > 0.0f) ImGui::SetNextItemWidth(width);
    return ImGui::InputText(id, &text);
}

bool text_box(const char* id, const char* hint, std::string& text, int min_rows, float max_height) {
    const ImGuiID item = ImGui::GetID(id);
    keep_edit_on_escape(item);
    const bool active = active_item() == item;
    const bool submitted = active && ImGui::GetIO().KeyCtrl &&
                           (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));

    const ImGuiStyle& style = ImGui::GetStyle();
    const float inner_width = ImGui::GetContentRegionAvail().x - 2.0f * style.FramePadding.x;
    const float min_height = rows_height(min_rows);
    const bool about_to_edit = active || activation_pending(item);
    if (!about_to_edit && ImGui::CalcTextSize(text.data(), text.data() + text.size()).x > inner_width) {
        wrapped_view(item, text, min_height, max_height);
        return false;
    }

    const float content =
        static_cast<float>(line_count(text)) * ImGui::GetTextLineHeight() + 2.0f * style.FramePadding.y;
    const ImVec2 size{-FLT_MIN, box_height(content, min_height, max_height)};
    // The public multi-line box has no hint; the internal one draws it.
    const std::string wrapped_hint = wrap_to_width(hint, inner_width);
    // Tabs in typed or pasted text are kept, but the Tab key moves on to the
    // next field: the box takes tab characters and leaves the key alone.
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab))) flags |= ImGuiInputTextFlags_AllowTabInput;
    multiline_input_with_hint(id, wrapped_hint.c_str(), text.data(), static_cast<int>(text.capacity()) + 1, size, flags,
                              resize_string, &text);
    leave_tab_to_navigation(item);
    return submitted;
}

GrowingRoom extra_info_box(std::string& extra_info) {
    label("Extra info for Claude (50+ words, the more the better!):");
    GrowingRoom room{"##extra_info_room"};
    text_box("##extra_info",
             "Tell Claude about yourself, your interests, goals, background, or anything else you want it to "
             "remember. The more detail, the better!",
             extra_info, 5, room.max_height(0.0f));
    room.box_end();
    return room;
}

GrowingRoom::GrowingRoom(const char* id)
    : id_(ImGui::GetID(id)),
      top_(ImGui::GetCursorPosY() - ImGui::GetScrollY()),
      below_(ImGui::GetStateStorage()->GetFloat(id_, 0.0f)) {}

float GrowingRoom::max_height(float minimum) const {
    const float bottom = ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y;
    return std::max(minimum, bottom - top_ - below_);
}

void GrowingRoom::box_end() { box_bottom_ = ImGui::GetCursorPosY(); }

void GrowingRoom::content_end(float extra) {
    ImGui::GetStateStorage()->SetFloat(id_, ImGui::GetCursorPosY() - box_bottom_ + extra);
}

bool gender_combo(const char* label, Gender& gender) {
    bool changed = false;
    if (ImGui::BeginCombo(label, std::string(display_name(gender)).c_str())) {
        for (const Gender g : ALL_GENDERS) {
            const std::string name{display_name(g)};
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
    ImGui::PushID(text.c_str());
    const bool clicked = ImGui::InvisibleButton("##link", size);
    ImGui::PopID();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    const ImU32 colour = ImGui::GetColorU32(LINK_COLOUR);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddText(pos, colour, text.c_str());
    const float underline_y = pos.y + size.y - 1.0f;
    draw.AddLine(ImVec2(pos.x, underline_y), ImVec2(pos.x + size.x, underline_y), colour);
    return clicked;
}

}  // namespace penwright
