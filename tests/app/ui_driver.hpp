#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/main_window.hpp"
#include "app/screens/fonts.hpp"

namespace penwright {
struct AppState;
}

namespace penwright::testing {

struct Box {
    ImVec2 min;
    ImVec2 max;
    ImVec2 centre() const { return {(min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f}; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(ImVec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

// One run of text as drawn: glyphs of one font and colour that follow each other
// on one line. Gaps of whole space widths become spaces; any other gap (the
// spacing between two widgets) starts a new run, and so does the edge of a clip
// rectangle, so the visible part of a cut line is a run of its own.
struct DrawnText {
    std::string text;  // UTF-8, as recovered from the glyphs
    Box box;           // from the first glyph's pen position to the last one's advance, one line high
    ImU32 colour = 0;  // vertex colour of the glyphs, alpha included (disabled items are dimmed)
    float font_size = 0.0f;
    bool visible = false;  // every glyph whole, inside its clip rectangle and the display
};

class ScreenStopKey;

// Runs Dear ImGui without a window or renderer: frames are driven by the test,
// input goes in through ImGuiIO, and what each frame drew is read back from its
// draw data as texts and filled shapes, the way a user would see them.
// One driver at a time: it owns the current ImGui context.
class UiDriver {
public:
    explicit UiDriver(ImVec2 display_size = {WINDOW_SIZE, WINDOW_SIZE});
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    // Fonts as the window builds them; by default the system's.
    UiDriver(ImVec2 display_size, FontAtlas fonts);

    // The display's content scale: fonts and sizes follow it from the next frame.
    void set_scale(float scale);
    FontAtlas& fonts() { return fonts_; }
    // Characters to give glyphs before the next frame, as the window does for the
    // program's texts.
    void note(std::string_view utf8) { fonts_.note(utf8); }

    // What each frame draws: the program's frame update for `state`, or any function.
    void show(AppState& state);
    void show(std::function<void()> draw);
    // What the stop key, watched before each frame of show(AppState&), says beside STOP
    // (X11's "Press Esc to stop." unless set).
    void set_stop_key_hint(std::string hint);

    // Runs one frame (NewFrame, the drawing, Render) and reads back what it drew.
    void frame();
    void frames(int count);

    // Input; each runs the frames it needs and ends with the frame that acted on it.
    void click(ImVec2 at);
    void double_click(ImVec2 at);            // two clicks 50 ms apart
    bool click_text(std::string_view text);  // clicks the centre of a visible run equal to `text`
    void type(std::string_view utf8);
    void press(ImGuiKey key, bool ctrl = false, bool shift = false);
    void move_mouse(ImVec2 to);

    // What the last frame drew.
    const std::vector<DrawnText>& texts() const { return texts_; }
    const DrawnText* find(std::string_view text) const;                 // a visible run equal to `text`
    const DrawnText* find_containing(std::string_view fragment) const;  // the first visible run holding it
    // Whether `text` is visible, also when it wraps over several lines (white space
    // is compared loosely).
    bool shows(std::string_view text) const;
    // Every visible run in reading order, runs on one line joined by a space, lines by '\n'.
    std::string screen_text() const;
    // Bounding box of the solid shapes drawn in exactly `colour` whose centre lies in `region`.
    std::optional<Box> filled(ImU32 colour, std::optional<Box> region = std::nullopt) const;

    ImGuiIO& io() const;

    using UvKey = std::pair<std::uint32_t, std::uint32_t>;
    struct GlyphRef {
        const ImFont* font;
        const ImFontGlyph* glyph;
    };

private:
    struct SolidTriangle {
        ImVec2 a, b, c;
        ImU32 colour;
    };
    void read_draw_data();
    void rebuild_fonts();

    ImGuiContext* context_ = nullptr;
    FontAtlas fonts_;
    AppState* state_ = nullptr;
    std::shared_ptr<ScreenStopKey> stop_key_;
    std::function<void()> draw_;
    std::vector<DrawnText> texts_;
    std::vector<SolidTriangle> solids_;
    std::map<UvKey, GlyphRef> glyphs_;  // every glyph of the atlas by its texture corner
};

// The colour as vertex colour, under the current style's alpha.
ImU32 colour_u32(const ImVec4& colour);
ImU32 style_colour(ImGuiCol which);

}  // namespace penwright::testing
