#pragma once

#include <string>

#include <imgui.h>

namespace penwright {

inline constexpr ImVec4 RED{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr ImVec4 GREEN{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr float SPACE = 10.0f;  // the screens' "10 points of vertical space"

// A heading: the larger font the window loaded as its second font, if any.
void heading(const char* text);
inline void heading(const std::string& text) { heading(text.c_str()); }

// Plain label (no format-string interpretation).
inline void label(const std::string& text) { ImGui::TextUnformatted(text.c_str()); }

inline void vertical_space(float points = SPACE) { ImGui::Dummy(ImVec2(0.0f, points)); }

}  // namespace penwright
