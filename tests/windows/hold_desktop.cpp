// hold_desktop: keeps Wine's desktop open until it is ended. Without it the
// desktop closes a few seconds after the last program with a window exits, and
// the next one starts it again as its own child; that child inherits the test
// runner's output pipe, and the runner then waits for it to go away.

#include <windows.h>

int main() {
    // Never shown: it must not take the keyboard focus from a test's window.
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"penwright desktop holder", 0, 0, 0, 1, 1, nullptr, nullptr,
                                          ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return 1;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    return 0;
}
