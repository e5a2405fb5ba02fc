#pragma once

struct ImFont;

namespace penwright {

inline constexpr float BODY_FONT_SIZE = 16.0f;
inline constexpr float HEADING_FONT_SIZE = 22.0f;

// Adds the body font (first, so it is the default) and the heading font to the
// current ImGui context's atlas, from the system's font with Latin, Greek and
// Cyrillic coverage. Falls back to the built-in font when no such file exists.
// Call before the atlas is built. Returns true when a system font was found.
bool load_fonts();

// The font headings use, or nullptr when only one font was loaded.
ImFont* heading_font();

}  // namespace penwright
