/*
 * Keeps the database files to the user through mode bits: the first call makes a missing file, the
 * second narrows files that are already there.
 */
#include "history/private_database_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "history/database_files.hpp"

namespace penwright {

namespace fs = std::filesystem;

IoResult create_private_database(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        // An existing file counts as success and keeps its contents and mode.
        if (errno == EEXIST) return {};
        return std::unexpected(io_error_from_code(errno));
    }
    ::close(fd);
    return {};
}

void keep_database_private(const fs::path& file) {
    for (const fs::path& path : {file, companion_file(file, "-wal"), companion_file(file, "-shm")}) {
        struct stat st {};
        // A missing companion fails stat and is skipped; 0644 & 0700 leaves 0600.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
            ::chmod(path.c_str(), st.st_mode & 0700);
        }
    }
}

}  // namespace penwright
