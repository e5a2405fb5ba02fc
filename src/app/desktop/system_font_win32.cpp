#include "app/desktop/system_font_win32.hpp"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace penwright {

std::vector<FontFace> windows_font_faces(const std::filesystem::path& fonts_folder) {
    struct File {
        const wchar_t* name;
        int index;
    };
    // Present on every Windows 10 and 11. In the collections the UI face is
    // the second one.
    static constexpr File files[] = {
        {L"segoeui.ttf", 0},   // Segoe UI: Latin, Greek, Cyrillic, Arabic, Hebrew
        {L"seguisym.ttf", 0},  // Segoe UI Symbol
        {L"seguiemj.ttf", 0},  // Segoe UI Emoji (its outlines; colour layers are not drawn)
        {L"msyh.ttc", 1},      // Microsoft YaHei UI: Chinese
        {L"YuGothM.ttc", 1},   // Yu Gothic UI: Japanese
        {L"malgun.ttf", 0},    // Malgun Gothic: Korean
        {L"Nirmala.ttf", 0},   // Nirmala UI: Indic scripts
    };
    std::vector<FontFace> faces;
    for (const File& f : files) {
        const std::filesystem::path path = fonts_folder / f.name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) faces.push_back({path, f.index});
    }
    return faces;
}

std::vector<FontFace> system_font_faces() {
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return windows_font_faces(std::filesystem::path(windows) / L"Fonts");
}

std::vector<FontFace> fonts_for_characters(const std::vector<char32_t>&) { return {}; }

}  // namespace penwright
