#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace penwright {

// A file mapped read-only into memory. Only the pages that are read take up
// memory, so a large font collection costs what its used glyphs cost.
class MappedFile {
public:
    static std::optional<MappedFile> open(const std::filesystem::path& path);

    std::span<const unsigned char> bytes() const { return {static_cast<const unsigned char*>(data_.get()), size_}; }

private:
    struct Unmap {
        std::size_t size = 0;
        void operator()(void* data) const;
    };
    MappedFile(void* data, std::size_t size) : data_(data, Unmap{size}), size_(size) {}

    std::unique_ptr<void, Unmap> data_;
    std::size_t size_ = 0;
};

}  // namespace penwright
