#pragma once

#include <optional>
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

// Vertical space in points, scaled for the display.
void vertical_space(float points = SPACE);

// A fixed size in points, in pixels at the display's scale.
float points(float size);

// A button with a short explanation shown while the mouse rests on it.
bool button(const char* text, const char* tooltip);
void tooltip(const char* text);

// A green (ok) or red bullet "●" followed by a label in the default text colour.
void status_row(bool ok, const std::string& text);

// The last failure, in red, if there is one. Every screen calls it once, under
// its own buttons, so that no failure goes unseen whichever screen is showing.
void error_line(const std::optional<std::string>& message);

// Single-line text box bound to `text`; `width` 0 keeps the default item width.
// Escape leaves the box and keeps the edit; so does Enter.
bool text_field(const char* id, std::string& text, float width = 0.0f);

// Multi-line text box across the available width, `min_rows` high and growing
// with its content up to `max_height`, then scrolling inside itself; it shows
// `hint` while empty. Escape leaves the box and keeps the edit; Tab moves to
// the next field. Lines wider than the box are shown wrapped while the box is
// not being edited (the editor itself cannot wrap); a click or Tab edits them.
// Returns true when Ctrl+Enter was pressed in it.
bool text_box(const char* id, const char* hint, std::string& text, int min_rows, float max_height = FLT_MAX);

// Room for a box that grows with its content: as much height as the window has
// left once what was drawn below the box in the last frame is counted, so that
// it stays in the window. Create it where the box starts, call box_end() right
// after the box and content_end() after the last item that must stay visible.
class GrowingRoom {
public:
    explicit GrowingRoom(const char* id);
    float max_height(float minimum) const;
    void box_end();
    void content_end(float extra = 0.0f);

private:
    unsigned id_;
    float top_;
    float below_;
    float box_bottom_ = 0.0f;
};

// The background-information label and box, the same on every screen that has
// them. The box grows into the window's free room; call content_end() on the
// result after the last item that must stay visible.
GrowingRoom extra_info_box(std::string& extra_info);

// Combo box listing the genders; its face shows the current one.
bool gender_combo(const char* label, Gender& gender);

// Underlined text in the link colour; true when clicked.
bool hyperlink(const std::string& text);

}  // namespace penwright
