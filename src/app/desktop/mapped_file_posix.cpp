/*
 * Maps a whole regular file privately and read-only, and unmaps it when its owner goes.
 */
#include "app/desktop/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace penwright {

void MappedFile::Unmap::operator()(void* data) const { ::munmap(data, size); }

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    void* data = MAP_FAILED;
    // mmap refuses a length of zero, so an empty file gives nullopt, as a directory does.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);  // the mapping stays valid
    // MAP_FAILED is not null: unique_ptr would take it for a mapping and unmap it.
    if (data == MAP_FAILED) return std::nullopt;
    return MappedFile{data, static_cast<std::size_t>(st.st_size)};
}

}  // namespace penwright
