#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace penwright {

// What went wrong, as the red line under the screens says it. Every writer names
// one of these; the words are made in error_line.cpp alone.
enum class Trouble {
    SettingsFileSetAside,    // the settings file could not be used; detail: what became of it
    SettingsNotSaved,        // detail: why
    FirstStartNotNoted,      // the mark that the first start is done; detail: why
    ProfileNotSaved,         // detail: why
    PermissionNotForgotten,  // the desktop's lasting permission; detail: why
    LinkNotOpened,           // detail: the link, a colon and why
    NoApiKey,                // Start without a key for a service that needs one
    NothingToType,           // the answer had no text
    EmptyText,               // a text in review was emptied
    TextNotCopied,           // detail: why
    RunFailed,               // detail: why, in words (a service's error with its hint, a typing failure)
    HistorySetAside,         // the history file could not be used; detail: what became of it
    NoClipboardText,         // the instructions use {clipboard}, which holds no text
};

// The red line: what it says, and why; empty while all is well.
struct ErrorLine {
    std::optional<std::string> text;
    std::optional<Trouble> cause;
};

// The screen shows at most this many characters of an error; the log keeps it whole.
inline constexpr std::size_t SHOWN_ERROR_LENGTH = 2000;

// Puts `trouble` on the line in words (and in the log), shortened for the screen.
void show_trouble(ErrorLine& line, Trouble trouble, std::string detail = {});

// Clears the line: the trouble is over (a run started or ended well, a save went through).
void clear_error(ErrorLine& line);

// The first SHOWN_ERROR_LENGTH characters (code points) of `message`, with "..."
// in place of the rest when it is longer.
std::string shorten_for_screen(std::string message);

// Shown instead of starting when no API key is set.
extern const char* const NO_API_KEY_MESSAGE;

}  // namespace penwright
