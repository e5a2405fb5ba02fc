#include "app/shell/window_native.hpp"

#include <windows.h>

#include <initializer_list>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace penwright {

std::uint64_t native_window_id(GLFWwindow* window) {
    return reinterpret_cast<std::uintptr_t>(glfwGetWin32Window(window));
}

void keep_input_libraries_loaded() {
    // The names GLFW tries, in its order; it keeps the first that loads.
    for (const wchar_t* name :
         {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll", L"xinput1_2.dll", L"xinput1_1.dll"}) {
        HMODULE module = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module)) return;
    }
}

}  // namespace penwright
