/*
 * Turns a Trouble and its detail into the words of the red line, and empties that line again.
 * show_trouble gets the sentence from words_for, logs it for two of the kinds, cuts it with
 * shorten_for_screen and stores it beside its cause. Text and cause are set together and reset
 * together, so one is never there without the other.
 */
#include "app/error_line.hpp"

#include <utility>

#include "common/log.hpp"
#include "common/utf8.hpp"

namespace penwright {

const char* const NO_API_KEY_MESSAGE =
    "No API key is set. Open Settings and paste your key under \"Writing service\", then press Save.";

namespace {

// Three kinds pass their detail through unchanged, and those with a fixed sentence ignore it.
// There is no default case, so a compiler can warn when a new kind has no words here.
std::string words_for(Trouble trouble, std::string detail) {
    switch (trouble) {
        case Trouble::SettingsFileSetAside: return detail;
        case Trouble::SettingsNotSaved: return "Failed to save the settings: " + detail;
        case Trouble::FirstStartNotNoted: return "Failed to save settings: " + detail;
        case Trouble::ProfileNotSaved: return "Failed to save profile: " + detail;
        case Trouble::PermissionNotForgotten: return "Failed to forget the permission: " + detail;
        case Trouble::LinkNotOpened: return "Failed to open " + detail;
        case Trouble::NoApiKey: return NO_API_KEY_MESSAGE;
        case Trouble::NothingToType: return "The answer had nothing to type.";
        case Trouble::EmptyText: return "The text is empty: there is nothing to type or copy.";
        case Trouble::TextNotCopied: return "Failed to copy the text: " + detail;
        case Trouble::RunFailed: return detail;
        case Trouble::HistorySetAside: return detail;
        case Trouble::NoClipboardText:
            return "The instructions use {clipboard}, but the clipboard holds no text. Nothing was sent.";
    }
    return detail;
}

}  // namespace

void show_trouble(ErrorLine& line, Trouble trouble, std::string detail) {
    std::string words = words_for(trouble, std::move(detail));
    // A run's failure is the user's to see and the log's to keep; the others are
    // their own screens' business and are logged where they happen.
    if (trouble == Trouble::RunFailed || trouble == Trouble::TextNotCopied) log().error("{}", words);
    // The words are moved away only here, after the log has had them at full length.
    line.text = shorten_for_screen(std::move(words));
    line.cause = trouble;
}

void clear_error(ErrorLine& line) {
    line.text.reset();
    line.cause.reset();
}

std::string shorten_for_screen(std::string message) {
    std::size_t pos = 0;
    std::size_t characters = 0;
    std::size_t cut = 0;  // where the kept part ends, once the "..." is counted in
    while (pos < message.size()) {
        // Noted before character 1998 is read, so the cut falls between code points, and 1997
        // characters plus three dots make 2000.
        if (characters == SHOWN_ERROR_LENGTH - 3) cut = pos;
        next_code_point(message, pos);
        // Only character 2001 proves the message too long; one of exactly 2000 comes back whole.
        if (++characters > SHOWN_ERROR_LENGTH) {
            message.resize(cut);
            return message + "...";
        }
    }
    return message;
}

}  // namespace penwright
