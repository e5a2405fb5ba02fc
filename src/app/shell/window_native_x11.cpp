#include "app/shell/window_native.hpp"

#include <X11/Xlib.h>

#include <GLFW/glfw3.h>

// From GLFW's native-access header, which would also pull in the headers of X
// extensions the program does not use.
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace penwright {

std::uint64_t native_window_id(GLFWwindow* window) { return glfwGetX11Window(window); }

void keep_input_libraries_loaded() {}

}  // namespace penwright
