/*
 * Keeps a token string in a file of the data folder and reads it back without its line end. A
 * write goes to a ".new" file beside the target, which rename then puts in place in one step, so a
 * reader finds the old token or the new one, not a part of either. When a write fails, the old
 * file stays as it was.
 */
#include "typing/portal/portal_token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "profile/data_folder.hpp"
#include "profile/file_access.hpp"

namespace penwright {

std::optional<std::filesystem::path> portal_token_path() {
    const auto folder = data_dir();
    if (!folder) return std::nullopt;
    return *folder / "remote-desktop-token";
}

std::string read_portal_token(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text) return {};
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    return *text;
}

IoResult write_portal_token(const std::filesystem::path& path, const std::string& token) {
    const std::filesystem::path temp = path.string() + ".new";
    ::unlink(temp.c_str());
    // O_EXCL makes the open fail if the name exists again after the unlink above, so the token
    // goes only into a file created here.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) return std::unexpected(io_error_from_code(errno));
    // The umask can only take bits away; this makes sure of the rest.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    std::size_t written = 0;
    while (ok && written < token.size()) {
        const ssize_t n = ::write(fd, token.data() + written, token.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    // Kept now, because close may change errno before the failure is reported.
    const int error = ok ? 0 : errno;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int failure = ok ? errno : error;
        ::unlink(temp.c_str());
        return std::unexpected(io_error_from_code(failure));
    }
    return {};
}

IoResult forget_portal_token(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error_from_code(errno));
    return {};
}

}  // namespace penwright
