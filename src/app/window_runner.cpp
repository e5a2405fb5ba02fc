/*
 * Opens the GLFW window, sets up Dear ImGui on OpenGL 3 and runs the frame loop until the window
 * is asked to close. Each pass waits for events in one of four ways, depending on whether a run is
 * active, frames are still settling or a text box has the keyboard, and then builds and draws one
 * frame from the AppState. GLFW errors arrive through a callback that stores their text, which the
 * start-up steps and the clipboard writer read back. Teardown reverses setup: the state first,
 * then the ImGui backends and context, the window, and GLFW last.
 */
#include "app/window_runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <stb/stb_image.h>

#include "app/app_state.hpp"
#include "app/fonts.hpp"
#include "app/frame_update.hpp"
#include "app/main_window.hpp"
#include "app/run_controller.hpp"
#include "app/run_status.hpp"
#include "app/stop_key.hpp"
#include "app/window_native.hpp"
#include "app/window_scale.hpp"

namespace penwright {

extern const std::span<const unsigned char> APP_ICON_PNG;

namespace {

// Frames drawn after each event, so that moves and hover states settle before the
// loop sleeps again (a screen change shows one frame after its click).
constexpr int FRAMES_AFTER_EVENT = 3;
// While a text box has the keyboard its caret blinks; a slow tick is enough.
constexpr double CARET_TICK_SECONDS = 0.5;

struct Icon {
    int width = 0;
    int height = 0;
    // The pixels come from stb's allocator, so stb's own free function is the deleter.
    std::unique_ptr<unsigned char, decltype(&stbi_image_free)> pixels{nullptr, &stbi_image_free};
};

Icon decode_icon() {
    Icon icon;
    int channels = 0;
    // The final 4 asks for RGBA whatever the PNG holds, because GLFWimage expects four bytes per
    // pixel.
    icon.pixels.reset(stbi_load_from_memory(APP_ICON_PNG.data(), static_cast<int>(APP_ICON_PNG.size()),
                                            &icon.width, &icon.height, &channels, 4));
    if (!icon.pixels) {
        std::fprintf(stderr, "Failed to decode the embedded icon: %s\n", stbi_failure_reason());
        std::abort();
    }
    return icon;
}

// GLFW reports failures through a callback; the last one is what "Error: " shows.
std::string& last_glfw_error() {
    // One string per thread, so the callback needs no lock; a reader sees only errors raised on
    // its own thread.
    thread_local std::string text;
    return text;
}

void remember_glfw_error(int code, const char* description) {
    // A null description falls back to the number, so the text is not left empty, which
    // glfw_clipboard would take as success.
    last_glfw_error() = description != nullptr ? description : "GLFW error " + std::to_string(code);
}

int fail(const std::string& reason) {
    std::fprintf(stderr, "Error: %s\n", reason.c_str());
    return 1;
}

// Created once glfwInit has succeeded and before the window, so it is destroyed after the window.
struct GlfwSession {
    GlfwSession() = default;
    GlfwSession(const GlfwSession&) = delete;
    GlfwSession& operator=(const GlfwSession&) = delete;
    ~GlfwSession() { glfwTerminate(); }
};

struct WindowCloser {
    void operator()(GLFWwindow* w) const { glfwDestroyWindow(w); }
};

// glfwSetClipboardString returns nothing, so the stored error is cleared first and success means
// it is still empty afterwards. The closure keeps the raw window pointer and must not be called
// once the window is destroyed.
ClipboardWriter glfw_clipboard(GLFWwindow* window) {
    return [window](const std::string& text) -> std::expected<void, std::string> {
        last_glfw_error().clear();
        glfwSetClipboardString(window, text.c_str());
        if (!last_glfw_error().empty()) return std::unexpected(last_glfw_error());
        return {};
    };
}

// The run's state in the title, and a flash of the taskbar button (the urgency
// hint on X11) when the run needs the user.
class RunFeedback {
public:
    void show(GLFWwindow* window, const AppState& s) {
        if (std::string title = window_title(s); title != title_) {
            title_ = std::move(title);
            glfwSetWindowTitle(window, title_.c_str());
        }
        const Attention attention = attention_wanted(s);
        // Asks only when the wanted attention changes to something other than None. An unchanged
        // value does not flash again on later frames, while a drop to None arms the next request.
        if (attention != attention_ && attention != Attention::None) glfwRequestWindowAttention(window);
        attention_ = attention;
    }

private:
    std::string title_ = WINDOW_TITLE;
    Attention attention_ = Attention::None;
};

}  // namespace

int run_app() {
    Icon icon = decode_icon();

    glfwSetErrorCallback(remember_glfw_error);
    if (!glfwInit()) return fail(last_glfw_error());
    GlfwSession session;

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);  // WINDOW_SIZE in points, not pixels
    constexpr int size = static_cast<int>(WINDOW_SIZE);
    std::unique_ptr<GLFWwindow, WindowCloser> window{glfwCreateWindow(size, size, WINDOW_TITLE, nullptr, nullptr)};
    if (!window) return fail(last_glfw_error());
    const GLFWimage image{icon.width, icon.height, icon.pixels.get()};
    glfwSetWindowIcon(window.get(), 1, &image);
    glfwMakeContextCurrent(window.get());
    // The swap interval belongs to the current context, so this has to follow
    // glfwMakeContextCurrent.
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no memory of window size or position
    io.LogFilename = nullptr;
    FontAtlas fonts;
    WindowScale scale{window.get()};
    scale.update_scale_and_fonts(fonts);  // the minimum size, the style, and the fonts for the first frame
    if (!ImGui_ImplGlfw_InitForOpenGL(window.get(), true)) {
        ImGui::DestroyContext();
        return fail("could not set up OpenGL drawing");
    }
    // GLSL 1.30 goes with the OpenGL 3.0 context hinted above. On failure, only what has been set
    // up so far is undone.
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        return fail("could not set up OpenGL drawing");
    }

    {
        // This block ends before the shutdown calls, so the state and its closures go while the
        // window still exists. glfwPostEmptyEvent may be called from any thread, which lets it
        // wake the loop from glfwWaitEvents.
        AppState state = AppState::create([] { glfwPostEmptyEvent(); });
        state.own_window = native_window_id(window.get());
        state.set_clipboard = glfw_clipboard(window.get());
        const std::unique_ptr<StopKey> stop_key = open_stop_key();
        RunFeedback feedback;

        // (12, 12, 12) at alpha 180, premultiplied.
        constexpr float alpha = 180.0f / 255.0f;
        // 12/255 is about 0.047, and times 0.706 about 0.033.
        constexpr float grey = 12.0f / 255.0f * alpha;

        int settle_frames = FRAMES_AFTER_EVENT;
        bool run_active = false;
        while (!glfwWindowShouldClose(window.get())) {
            if (run_active) {
                glfwWaitEventsTimeout(std::chrono::duration<double>(REPAINT_AFTER).count());
                settle_frames = FRAMES_AFTER_EVENT;  // the layout settles after the run's last frame
            } else if (settle_frames > 0) {
                glfwPollEvents();
                // A wake-up draws its own frame and then three polled ones, the count going 3, 2,
                // 1, 0, before the loop may sleep again.
                --settle_frames;
            } else if (io.WantTextInput) {
                glfwWaitEventsTimeout(CARET_TICK_SECONDS);
                settle_frames = FRAMES_AFTER_EVENT;
            } else {
                glfwWaitEvents();  // idle: no frames until something happens
                settle_frames = FRAMES_AFTER_EVENT;
            }

            // Runs before the NewFrame calls, so that scale and fonts stay fixed while a frame is
            // being built.
            if (scale.update_scale_and_fonts(fonts)) settle_frames = FRAMES_AFTER_EVENT;
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            watch_stop_key(state, *stop_key);
            run_active = update_frame(state);
            note_texts(fonts, state);
            feedback.show(window.get(), state);
            ImGui::Render();

            int width = 0, height = 0;
            // The viewport is in pixels, which can differ from the window's size on a scaled
            // display.
            glfwGetFramebufferSize(window.get(), &width, &height);
            glViewport(0, 0, width, height);
            glClearColor(grey, grey, grey, alpha);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window.get());
        }
    }

    // The OpenGL backend frees its objects here while the context is still current; the window
    // goes only on return.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    return 0;
}

}  // namespace penwright
