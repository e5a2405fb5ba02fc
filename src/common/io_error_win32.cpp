#include "common/io_error.hpp"

#include <windows.h>

#include <utility>

#include "common/utf16.hpp"

namespace penwright {

// The system's own message, as FormatMessage gives it with the line break at its
// end removed. (The C++ library's message for a Windows code also drops the
// final full stop, so it is not used.)
IoError io_error_from_code(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring wide{buffer != nullptr ? buffer : L"", length};
    ::LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.pop_back();
    if (wide.empty()) return IoError{code, "Unknown error"};

    return IoError{code, utf16_to_utf8(wide)};
}

}  // namespace penwright
