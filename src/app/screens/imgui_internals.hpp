#pragma once

// The few places where the screens reach past Dear ImGui's public interface.
// They all live in imgui_internals.cpp, which refuses to build against a version
// it was not checked with.

#include <span>

#include <imgui.h>

namespace penwright {

// The item that has the mouse or keyboard now (0: none).
ImGuiID active_item();

// Lets the active item go without the toolkit's reaction to Escape, which in a
// text box puts back the text it had when it got the focus.
void release_active_item();

// Whether a keyboard or gamepad activation (Tab, Enter) is on its way to `item`.
bool activation_pending(ImGuiID item);

// Makes `item` active in the next frame as if the user had tabbed into it, so a
// text box opens its editor.
void activate_for_input_next_frame(ImGuiID item);

// Registers the last drawn rectangle as the item `item`, reachable by Tab like a
// text box.
void add_inputable_item(ImGuiID item, ImVec2 min, ImVec2 max);

// The right edge of the current window's inner area (without its scrollbar), in
// screen coordinates.
float window_inner_right();

// A multi-line text box that shows `hint` while empty, which the public
// InputTextMultiline cannot.
bool multiline_input_with_hint(const char* id, const char* hint, char* buffer, int buffer_size, ImVec2 size,
                               ImGuiInputTextFlags flags, ImGuiInputTextCallback callback, void* user_data);

// An active text box claims the Tab key even without AllowTabInput; this gives
// it back while `item` is active, so that Tab moves on to the next field.
void leave_tab_to_navigation(ImGuiID item);

// AddFontFromMemoryTTF with the font data left where it is: the atlas neither
// copies nor frees `bytes`, which must outlive every build of the atlas.
ImFont* add_font_in_place(ImFontAtlas& atlas, std::span<const unsigned char> bytes, ImFontConfig config);

}  // namespace penwright
