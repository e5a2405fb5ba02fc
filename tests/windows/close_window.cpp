// close_window TITLE: asks the top-level window with exactly this title to close
// (WM_CLOSE), as the title bar's close button does. Exits 0 when a window was asked,
// 1 when none has the title.

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const HWND window = ::FindWindowW(nullptr, argv[1]);
    if (window == nullptr) return 1;
    return ::PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
}
