#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace penwright {

// What the screens say about typing on this system: how Penwright sends its
// keys and what that needs, what to do when it cannot, and the status line.
struct TypingNotes {
    std::string_view how;                     // the welcome screen's explanation
    std::string_view limit;                   // where keys do not arrive even so; may be empty
    std::span<const std::string_view> fixes;  // steps while typing is not available
    std::string_view ready;                   // the status line while typing is available
    std::string_view unavailable;             // the status line when not, before the reason
    bool check_again;                         // whether the answer can change while the program runs
};

const TypingNotes& typing_notes();

inline constexpr std::string_view WAYLAND_LIMIT = "Wayland session: Penwright can type only into X11 windows.";

// The status line for the result of check_typing_available().
inline std::string typing_status_line(const std::expected<void, std::string>& available) {
    const TypingNotes& notes = typing_notes();
    if (available) return std::string(notes.ready);
    return std::string(notes.unavailable) + available.error() + ".";
}

}  // namespace penwright
