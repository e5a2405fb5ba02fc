#include "profile/file_access.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "profile/temp_file_name.hpp"

namespace penwright {

namespace fs = std::filesystem;

namespace {

IoError last_error() { return io_error_from_code(static_cast<int>(::GetLastError())); }

struct HandleCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle open_handle(const fs::path& path, DWORD access, DWORD disposition) {
    HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Handle{h == INVALID_HANDLE_VALUE ? nullptr : h};
}

// Closes now, so that an error of the close itself is seen.
IoResult close_handle(Handle& h) {
    if (!::CloseHandle(h.release())) return std::unexpected(last_error());
    return {};
}

// A new file that is removed again unless it was moved into place. A second
// handle stays open on it until then, so another save can tell it from the
// leftover of a save that was killed (which no handle holds any more).
class TempFile {
public:
    TempFile(fs::path path, Handle handle)
        : path_(std::move(path)), handle_(std::move(handle)), guard_(open_handle(path_, GENERIC_READ, OPEN_EXISTING)) {}
    TempFile(TempFile&& other) noexcept
        : path_(std::move(other.path_)),
          handle_(std::move(other.handle_)),
          guard_(std::move(other.guard_)),
          committed_(other.committed_) {
        other.committed_ = true;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() {
        handle_.reset();
        guard_.reset();
        if (!committed_) ::DeleteFileW(path_.c_str());
    }
    const fs::path& path() const { return path_; }
    Handle& handle() { return handle_; }
    void commit() { committed_ = true; }

private:
    fs::path path_;
    Handle handle_;
    Handle guard_;
    bool committed_ = false;
};

IoResult write_all(HANDLE h, std::string_view contents) {
    while (!contents.empty()) {
        const DWORD chunk = contents.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(contents.size());
        DWORD written = 0;
        if (!::WriteFile(h, contents.data(), chunk, &written, nullptr)) return std::unexpected(last_error());
        if (written == 0) return std::unexpected(io_error_from_code(ERROR_WRITE_FAULT));
        contents.remove_prefix(written);
    }
    return {};
}

std::uint64_t random_suffix() {
    std::uint64_t value = 0;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        value = (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount64();
    }
    return value;
}

std::expected<TempFile, IoError> create_temp_beside(const fs::path& target) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path temp = target.parent_path() / temp_file_name(target, random_suffix());
        Handle h = open_handle(temp, GENERIC_WRITE, CREATE_NEW);
        if (h) return TempFile{std::move(temp), std::move(h)};
        if (::GetLastError() != ERROR_FILE_EXISTS) return std::unexpected(last_error());
    }
    return std::unexpected(io_error_from_code(ERROR_FILE_EXISTS));
}

// Removes the temporary files of saves that were killed before their move. The
// file is opened for deletion with no sharing, which fails while a running save
// holds it open, and goes when this handle closes.
void remove_abandoned_temps(const fs::path& target) {
    const fs::path folder = target.parent_path();
    WIN32_FIND_DATAW found{};
    const fs::path pattern = folder / (L"." + target.filename().wstring() + L".tmp-*");
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        if (!is_temp_file_name(target, found.cFileName)) continue;
        const fs::path leftover = folder / found.cFileName;
        HANDLE h = ::CreateFileW(leftover.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// The replacement would also be refused by MoveFileExW, but only after the new
// file has been written; refusing first keeps that work and its clean-up away.
IoResult check_replaceable(const fs::path& target) {
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {};
        return std::unexpected(io_error_from_code(static_cast<int>(error)));
    }
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
        return std::unexpected(io_error_from_code(ERROR_ACCESS_DENIED));
    }
    return {};
}

}  // namespace

bool entry_exists(const fs::path& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::optional<std::string> read_file(const fs::path& path) {
    Handle h = open_handle(path, GENERIC_READ, OPEN_EXISTING);
    if (!h) return std::nullopt;
    std::string text;
    char buffer[65536];
    while (true) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, n);
    }
}

IoResult write_empty_file(const fs::path& path) {
    Handle h = open_handle(path, GENERIC_WRITE, CREATE_ALWAYS);
    if (!h) return std::unexpected(last_error());
    return close_handle(h);
}

IoResult replace_file(const fs::path& path, std::string_view contents) {
    if (auto r = check_replaceable(path); !r) return r;
    remove_abandoned_temps(path);
    auto temp = create_temp_beside(path);
    if (!temp) return std::unexpected(temp.error());
    if (auto r = write_all(temp->handle().get(), contents); !r) return r;
    if (!::FlushFileBuffers(temp->handle().get())) return std::unexpected(last_error());
    if (auto r = close_handle(temp->handle()); !r) return r;
    if (!::MoveFileExW(temp->path().c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::unexpected(last_error());
    }
    temp->commit();
    return {};
}

// The new file takes its access list from the data folder, which under the
// roaming AppData folder grants access to the user (and the system) alone.
IoResult replace_private_file(const fs::path& path, std::string_view contents) { return replace_file(path, contents); }

IoResult remove_file(const fs::path& path) {
    if (!::DeleteFileW(path.c_str())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return std::unexpected(io_error_from_code(static_cast<int>(error)));
        }
    }
    return {};
}

IoResult rename_without_replacing(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` is refused.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return std::unexpected(last_error());
    return {};
}

}  // namespace penwright
