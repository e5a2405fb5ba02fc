#pragma once

#include <string>

#include <imgui.h>

#include "profile/user_profile.hpp"

namespace penwright {

inline const ImVec4 RED{1.0f, 0.0f, 0.0f, 1.0f};
inline const ImVec4 GREEN{0.0f, 1.0f, 0.0f, 1.0f};
inline const ImVec4 AMBER{1.0f, 0.75f, 0.0f, 1.0f};  // a run that waits for the user
inline const ImVec4 LINK_COLOUR{0.35f, 0.67f, 1.0f, 1.0f};
inline constexpr float SPACE = 10.0f;  // the screens' "10 points of vertical space"

// A heading: the larger font the window loaded as its second font, if any.
void heading(const char* text);
inline void heading(const std::string& text) { heading(text.c_str()); }

// Plain label (no format-string interpretation), wrapped at the panel's edge so
// long sentences stay readable in the smallest window.
void label(const std::string& text);
void coloured_label(const ImVec4& colour, const std::string& text);

inline void vertical_space(float points = SPACE) { ImGui::Dummy(ImVec2(0.0f, points)); }

// A green (ok) or red bullet "●" followed by a label in the default text colour.
void status_row(bool ok, const char* text);

// Single-line text box bound to `text`; `width` 0 keeps the default item width.
bool text_field(const char* id, std::string& text, float width = 0.0f);

// Multi-line text box across the available width, `min_rows` high and growing
// with its content, showing `hint` while empty. Tab is typed into the text.
bool text_box(const char* id, const char* hint, std::string& text, int min_rows);
float text_box_height(const std::string& text, int min_rows);

// Combo box listing the genders; its face shows the current one.
bool gender_combo(const char* label, Gender& gender);

// Underlined text in the link colour; true when clicked.
bool hyperlink(const std::string& text);

}  // namespace penwright
