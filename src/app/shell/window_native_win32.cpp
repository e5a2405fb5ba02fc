#include "app/shell/window_native.hpp"

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace penwright {

std::uint64_t native_window_id(GLFWwindow* window) {
    return reinterpret_cast<std::uintptr_t>(glfwGetWin32Window(window));
}

}  // namespace penwright
