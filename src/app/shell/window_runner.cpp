#include "app/shell/window_runner.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <stb/stb_image.h>

#include "app/app_state.hpp"
#include "app/desktop/stop_requests.hpp"
#include "app/main_window.hpp"
#include "app/run/run_controller.hpp"
#include "app/run/run_status.hpp"
#include "app/screens/fonts.hpp"
#include "app/shell/frame_pacing.hpp"
#include "app/shell/frame_picture.hpp"
#include "app/shell/frame_update.hpp"
#include "app/shell/window_native.hpp"
#include "app/shell/window_scale.hpp"
#include "common/log.hpp"

namespace penwright {

extern const std::span<const unsigned char> APP_ICON_PNG;

namespace {

struct Icon {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char, decltype(&stbi_image_free)> pixels{nullptr, &stbi_image_free};
};

Icon decode_icon() {
    Icon icon;
    int channels = 0;
    icon.pixels.reset(stbi_load_from_memory(APP_ICON_PNG.data(), static_cast<int>(APP_ICON_PNG.size()), &icon.width,
                                            &icon.height, &channels, 4));
    if (!icon.pixels) {
        std::fprintf(stderr, "Failed to decode the embedded icon: %s\n", stbi_failure_reason());
        std::abort();
    }
    return icon;
}

// GLFW reports failures through a callback; the last one is what "Error: " shows.
std::string& last_glfw_error() {
    thread_local std::string text;
    return text;
}

void remember_glfw_error(int code, const char* description) {
    last_glfw_error() = description != nullptr ? description : "GLFW error " + std::to_string(code);
}

int fail(const std::string& reason) {
    std::fprintf(stderr, "Error: %s\n", reason.c_str());
    return 1;
}

struct GlfwSession {
    GlfwSession() = default;
    GlfwSession(const GlfwSession&) = delete;
    GlfwSession& operator=(const GlfwSession&) = delete;
    ~GlfwSession() { glfwTerminate(); }
};

struct WindowCloser {
    void operator()(GLFWwindow* w) const { glfwDestroyWindow(w); }
};

ClipboardWriter glfw_clipboard(GLFWwindow* window) {
    return [window](const std::string& text) -> std::expected<void, std::string> {
        last_glfw_error().clear();
        glfwSetClipboardString(window, text.c_str());
        if (!last_glfw_error().empty()) return std::unexpected(last_glfw_error());
        return {};
    };
}

ClipboardReader glfw_clipboard_text(GLFWwindow* window) {
    return [window]() -> std::optional<std::string> {
        const char* text = glfwGetClipboardString(window);
        if (text == nullptr || *text == '\0') return std::nullopt;
        return std::string{text};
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
        if (attention != attention_ && attention != Attention::None) glfwRequestWindowAttention(window);
        attention_ = attention;
    }

private:
    std::string title_ = WINDOW_TITLE;
    Attention attention_ = Attention::None;
};

// What the system told the window since the loop last looked.
struct WindowNews {
    bool input = false;    // the user did something in it, or its size, scale or focus changed
    bool exposed = false;  // what it showed is gone (it was covered, or restored) and must be drawn again
};

WindowNews& news_of(GLFWwindow* window) { return *static_cast<WindowNews*>(glfwGetWindowUserPointer(window)); }

void note_input(GLFWwindow* window) { news_of(window).input = true; }

// Before the ImGui backend's callbacks are installed: those it has pass each
// call on to these.
void listen_to(GLFWwindow* window, WindowNews& news) {
    glfwSetWindowUserPointer(window, &news);
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
        news_of(w).exposed = true;
        note_input(w);
    });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { note_input(w); });
    glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) { note_input(w); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { note_input(w); });
    glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { note_input(w); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { note_input(w); });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { note_input(w); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { note_input(w); });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { note_input(w); });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { note_input(w); });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { note_input(w); });
}

// The central panel's background laid over the window's own translucent grey,
// for the clear: the panel draws none (update_frame), because a quad over the
// whole window is much of the work of each frame for a software renderer.
ImVec4 background_colour() {
    // (12, 12, 12) at alpha 180, premultiplied.
    constexpr float base_alpha = 180.0f / 255.0f;
    constexpr float base_grey = 12.0f / 255.0f * base_alpha;
    const ImVec4 panel = ImGui::ColorConvertU32ToFloat4(ImGui::GetColorU32(ImGuiCol_WindowBg));
    // As the renderer blends it: the colour by its alpha over what is below.
    const auto over = [&panel](float colour) { return colour * panel.w + base_grey * (1.0f - panel.w); };
    return {over(panel.x), over(panel.y), over(panel.z), panel.w + base_alpha * (1.0f - panel.w)};
}

// Sleeps until an event, a message or `due`, whichever comes first.
void wait_until(std::optional<PaceTime> due) {
    if (!due) {
        glfwWaitEvents();
    } else if (const auto left = *due - std::chrono::steady_clock::now(); left > left.zero()) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(left).count());
    } else {
        glfwPollEvents();
    }
}

}  // namespace

int run_app() {
    Icon icon = decode_icon();

    glfwSetErrorCallback(remember_glfw_error);
    if (!glfwInit()) return fail(last_glfw_error());
    GlfwSession session;
    keep_input_libraries_loaded();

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
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no memory of window size or position
    io.LogFilename = nullptr;
    FontAtlas fonts;
    WindowScale scale{window.get()};
    scale.update_scale_and_fonts(fonts);  // the minimum size, the style, and the fonts for the first frame
    WindowNews news;
    listen_to(window.get(), news);
    if (!ImGui_ImplGlfw_InitForOpenGL(window.get(), true)) {
        ImGui::DestroyContext();
        return fail("could not set up OpenGL drawing");
    }
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        return fail("could not set up OpenGL drawing");
    }

    {
        // Set by the workers' messages, so that the loop tells a wake-up for them
        // from one for the window's own events.
        std::atomic<bool> message_waiting = false;
        AppState state = AppState::create([&message_waiting] {
            message_waiting.store(true, std::memory_order_release);
            glfwPostEmptyEvent();
        });
        state.desktop.own_window = native_window_id(window.get());
        state.desktop.set_clipboard = glfw_clipboard(window.get());
        state.desktop.get_clipboard = glfw_clipboard_text(window.get());
        const std::unique_ptr<StopRequests> stops = open_stop_requests(state.desktop.typing_route);
        const auto watch_stops = [&] {
            state.desktop.own_window_focused->store(glfwGetWindowAttrib(window.get(), GLFW_FOCUSED) == GLFW_TRUE);
            watch_stop_requests(state, *stops);
        };
        RunFeedback feedback;

        FramePacer pacer;
        FramePicture picture;
        while (!glfwWindowShouldClose(window.get())) {
            wait_until(pacer.next_wake());
            const bool input = std::exchange(news.input, false);
            const bool message = message_waiting.exchange(false, std::memory_order_acquire);
            const Wake why = input ? Wake::Event : message ? Wake::Message : Wake::Timer;
            if (!pacer.woke(std::chrono::steady_clock::now(), why)) {
                // Only the stop key is due: a frame follows if it stopped the run.
                const bool was_in_progress = run_in_progress(state);
                watch_stops();
                if (!was_in_progress || run_in_progress(state)) continue;
            }

            const bool fonts_rebuilt = scale.update_scale_and_fonts(fonts);
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            watch_stops();
            const FrameState frame = update_frame(state);
            note_texts(fonts, state);
            feedback.show(window.get(), state);
            ImGui::Render();

            const bool looks_different = picture.differs(*ImGui::GetDrawData());
            const BuiltFrame built{frame.run_in_progress, frame.animating, io.WantTextInput,
                                   looks_different || fonts_rebuilt || news.exposed};
            if (!pacer.show(built, std::chrono::steady_clock::now())) continue;
            news.exposed = false;
            int width = 0, height = 0;
            glfwGetFramebufferSize(window.get(), &width, &height);
            glViewport(0, 0, width, height);
            const ImVec4 background = background_colour();
            glClearColor(background.x, background.y, background.z, background.w);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window.get());
            picture.shown();
        }
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    return 0;
}

}  // namespace penwright
