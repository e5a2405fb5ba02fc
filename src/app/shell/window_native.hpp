#pragma once

#include <cstdint>

struct GLFWwindow;

namespace penwright {

// The window as the system names it: the X11 window id, the Windows HWND.
std::uint64_t native_window_id(GLFWwindow* window);

// Called once GLFW is set up. On Windows the game-controller library that GLFW
// loads (XInput) stays loaded until the process ends: GLFW unloads it when it
// shuts down, and Wine's XInput keeps a thread of its own running in it, which
// then crashed the program on its way out now and then. Nothing elsewhere.
void keep_input_libraries_loaded();

}  // namespace penwright
