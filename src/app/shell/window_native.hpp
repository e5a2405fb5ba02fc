#pragma once

#include <cstdint>

struct GLFWwindow;

namespace penwright {

// The window as the system names it: the X11 window id, the Windows HWND.
std::uint64_t native_window_id(GLFWwindow* window);

}  // namespace penwright
