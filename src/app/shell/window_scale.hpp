#pragma once

struct GLFWwindow;

namespace penwright {

class FontAtlas;

// Keeps the fonts, the Dear ImGui style (the dark theme, every size scaled) and
// the minimum window size in step with the content scale of the monitor the
// window is on, and gives new characters their glyphs. The one place in the
// program that sets the style and the scale.
class WindowScale {
public:
    explicit WindowScale(GLFWwindow* window) : window_(window) {}

    // Between frames: follows the monitor's content scale (font sizes, style,
    // minimum window size) and builds the glyphs of newly noted characters.
    // Returns true when the fonts were rebuilt (and uploaded, once the renderer runs).
    bool update_scale_and_fonts(FontAtlas& fonts);

private:
    GLFWwindow* window_;
    float scale_ = 0.0f;  // none applied yet
    float logical_width_ = 0.0f, logical_height_ = 0.0f;
};

}  // namespace penwright
