/*
 * Maps a whole file read-only through a mapping object, and closes both handles once the view
 * exists.
 */
#include "app/desktop/mapped_file.hpp"

#include <windows.h>

namespace penwright {

void MappedFile::Unmap::operator()(void* data) const { UnmapViewOfFile(data); }

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    // Sharing only reads makes this fail while another program has the file open for writing.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    void* data = nullptr;
    // A mapping of maximum size 0 takes the file's own size, which fails for an empty file; that
    // gives nullopt.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr) {
            data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            CloseHandle(mapping);  // the view keeps the mapping alive
        }
    }
    CloseHandle(file);
    if (data == nullptr) return std::nullopt;
    return MappedFile{data, static_cast<std::size_t>(size.QuadPart)};
}

}  // namespace penwright
