#include "profile/file_access.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "profile/temp_file_name.hpp"

namespace penwright {

namespace fs = std::filesystem;

namespace {

IoError last_error() { return io_error_from_code(errno); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that an error of the close itself (deferred write-back on
    // some file systems) is seen.
    IoResult close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return std::unexpected(last_error());
        return {};
    }

private:
    int fd_;
};

// A new file that is removed again unless it was renamed into place. It stays
// locked until then, through a second descriptor that outlives the writing one,
// so another save can tell it from the leftover of a save that was killed.
class TempFile {
public:
    TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd), lock_(::dup(fd)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_.valid()) {
            auto ignored = fd_.close();
            (void)ignored;
        }
        if (!committed_) ::unlink(path_.c_str());
    }
    const fs::path& path() const { return path_; }
    FileDescriptor& fd() { return fd_; }
    void commit() { committed_ = true; }

private:
    fs::path path_;
    FileDescriptor fd_;
    FileDescriptor lock_;
    bool committed_ = false;
};

IoResult write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) return std::unexpected(io_error_from_code(EIO));
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::uint64_t random_suffix() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        value = static_cast<std::uint64_t>(::getpid()) << 32 ^
                static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return value;
}

std::expected<TempFile, IoError> create_temp_beside(const fs::path& target, mode_t mode) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path temp = target.parent_path() / temp_file_name(target, random_suffix());
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            return std::expected<TempFile, IoError>{std::in_place, std::move(temp), fd};
        }
        if (errno != EEXIST) return std::unexpected(last_error());
    }
    return std::unexpected(io_error_from_code(EEXIST));
}

// Removes the temporary files of saves that were killed before their rename.
// A save still running holds its file locked; the lock dies with its process.
void remove_abandoned_temps(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::unique_ptr<DIR, int (*)(DIR*)> dir{::opendir(folder.c_str()), ::closedir};
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!is_temp_file_name(target, entry->d_name)) continue;
        const fs::path leftover = folder / entry->d_name;
        FileDescriptor fd{::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(leftover.c_str());
    }
}

// A profile that is a symbolic link is saved into the file it points to, and the
// link stays.
fs::path resolve_link(const fs::path& path) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path target = fs::canonical(path, ec);
        if (!ec) return target;
    }
    return path;
}

// Refuses a file that could not be overwritten in place, with the error such an
// overwrite would have given, and returns the mode to give its successor. Only
// the permission bits can tell root that the user made the file read-only:
// every access check passes for root, and a rename ignores the old file's mode.
std::expected<std::optional<mode_t>, IoError> check_replaceable(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(last_error());
    }
    FileDescriptor probe{::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (!probe.valid()) return std::unexpected(last_error());
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return std::unexpected(io_error_from_code(EACCES));
    }
    return st.st_mode & 07777;
}

void sync_folder(const fs::path& folder) {
    FileDescriptor dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

bool entry_exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> read_file(const fs::path& path) {
    FileDescriptor fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

IoResult write_empty_file(const fs::path& path) {
    FileDescriptor fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666)};
    if (!fd.valid()) return std::unexpected(last_error());
    return fd.close();
}

namespace {

// `private_mode`: the file is created readable by the user alone and keeps that
// mode; otherwise it is created as any new file and takes the old file's mode.
IoResult replace_with(const fs::path& path, std::string_view contents, bool private_mode) {
    const fs::path target = resolve_link(path);
    const auto old_mode = check_replaceable(target);
    if (!old_mode) return std::unexpected(old_mode.error());

    remove_abandoned_temps(target);
    auto temp = create_temp_beside(target, private_mode ? 0600 : 0666);
    if (!temp) return std::unexpected(temp.error());
    const int fd = temp->fd().get();
    if (*old_mode && !private_mode) ::fchmod(fd, **old_mode);

    if (auto r = write_all(fd, contents); !r) return r;
    if (::fsync(fd) != 0) return std::unexpected(last_error());
    if (auto r = temp->fd().close(); !r) return r;
    if (::rename(temp->path().c_str(), target.c_str()) != 0) return std::unexpected(last_error());
    temp->commit();
    // The rename itself is durable only once the folder is written back.
    sync_folder(target.parent_path());
    return {};
}

}  // namespace

IoResult replace_file(const fs::path& path, std::string_view contents) { return replace_with(path, contents, false); }

IoResult replace_private_file(const fs::path& path, std::string_view contents) {
    return replace_with(path, contents, true);
}

IoResult remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
    sync_folder(path.parent_path());
    return {};
}

IoResult rename_without_replacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // File systems without the flag answer EINVAL: look first, then rename.
        if (errno != EINVAL) return std::unexpected(last_error());
        if (entry_exists(to)) return std::unexpected(io_error_from_code(EEXIST));
        if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
    }
    sync_folder(to.parent_path());
    return {};
}

}  // namespace penwright
