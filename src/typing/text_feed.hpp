#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwright {

// The text of one run as it arrives: the generating thread appends pieces and
// finally ends it; the typing thread reads the characters as they come.
class TextFeed {
public:
    // A feed that already holds all of `text`.
    static std::shared_ptr<TextFeed> whole(std::string_view text);

    // Adds a piece of UTF-8 text; a character split between pieces is held back
    // until it is complete.
    void append(std::string_view piece);
    // No more text will come. `error` is empty when the text is complete, else it
    // says why the text broke off.
    void end(std::string error = {});

    struct View {
        std::vector<char32_t> fresh;  // characters from the asked position on
        std::size_t received = 0;     // characters received so far
        bool ended = false;
        std::string error;  // when ended: why the text broke off, or empty
    };
    // The characters from position `from` on, without waiting: a reader that has
    // caught up looks again a little later.
    View read(std::size_t from);

    // Why the text broke off, once it has; nothing while it runs or when it is complete.
    std::optional<std::string> break_reason();

private:
    std::mutex mutex_;
    std::vector<char32_t> chars_;
    std::string partial_;  // the start of a character split between pieces
    bool ended_ = false;
    std::string error_;
};

}  // namespace penwright
