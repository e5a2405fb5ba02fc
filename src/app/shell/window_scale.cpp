#include "app/shell/window_scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "app/desktop/freed_memory.hpp"
#include "app/main_window.hpp"
#include "app/screens/fonts.hpp"

namespace penwright {

namespace {

float content_scale(GLFWwindow* window) {
    float x = 1.0f, y = 1.0f;
    glfwGetWindowContentScale(window, &x, &y);
    return std::max(x, y);
}

int pixels(float points, float scale) { return static_cast<int>(std::lround(points * scale)); }

}  // namespace

bool WindowScale::update_scale_and_fonts(FontAtlas& fonts) {
    const float scale = content_scale(window_);
    if (scale != scale_) {
        fonts.set_scale(scale);
        apply_style(fonts.scale());
        const int minimum = pixels(WINDOW_SIZE, scale);
        glfwSetWindowSizeLimits(window_, minimum, minimum, GLFW_DONT_CARE, GLFW_DONT_CARE);
        // The window keeps its size in points on the new monitor. Windows resizes
        // it itself, except where the old minimum stood in the way.
        int width = 0, height = 0;
        glfwGetWindowSize(window_, &width, &height);
        if (scale_ > 0.0f) {
            const int want_width = pixels(logical_width_, scale), want_height = pixels(logical_height_, scale);
            if (std::abs(width - want_width) > 1 || std::abs(height - want_height) > 1) {
                glfwSetWindowSize(window_, want_width, want_height);
                width = want_width;
                height = want_height;
            }
        }
        scale_ = scale;
        logical_width_ = static_cast<float>(width) / scale;
        logical_height_ = static_cast<float>(height) / scale;
    } else {
        int width = 0, height = 0;
        glfwGetWindowSize(window_, &width, &height);
        logical_width_ = static_cast<float>(width) / scale;
        logical_height_ = static_cast<float>(height) / scale;
    }
    if (!fonts.needs_build()) return false;
    fonts.build();
    if (ImGui::GetIO().BackendRendererUserData == nullptr) return true;  // the renderer uploads it when it starts
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    ImGui::GetIO().Fonts->ClearTexData();  // the GPU has its copy
    // The build and the upload free megabytes of scratch memory that the
    // allocator would otherwise keep for good.
    return_freed_memory();
    return true;
}

}  // namespace penwright
