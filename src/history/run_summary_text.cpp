/*
 * Derives a run's short first line and its character count from UTF-8 text, working on views until
 * the line is returned.
 */
#include "history/run_summary_text.hpp"

#include "common/utf8.hpp"

namespace penwright {

namespace {

// '\n' is absent because lines are split on it first; '\r' drops the end of a CRLF line.
constexpr std::string_view BLANKS = " \t\r\f\v";

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view trimmed(std::string_view line) {
    const auto begin = line.find_first_not_of(BLANKS);
    if (begin == std::string_view::npos) return {};
    return line.substr(begin, line.find_last_not_of(BLANKS) - begin + 1);
}

}  // namespace

std::string first_line_of(std::string_view instructions) {
    std::string_view line;
    while (line.empty() && !instructions.empty()) {
        const auto end = instructions.find('\n');
        line = trimmed(instructions.substr(0, end));
        instructions = end == std::string_view::npos ? std::string_view{} : instructions.substr(end + 1);
    }
    if (line.size() > FIRST_LINE_BYTES) {
        // Back to the start of the character that would be cut; a well-formed
        // character has at most three bytes after its first.
        std::size_t cut = FIRST_LINE_BYTES;
        // line[cut] exists because the line is longer than cut. With a three-byte character
        // starting at 199, cut goes from 200 to 199 and the whole character is dropped.
        for (int back = 0; back < 3 && cut > 0 && continuation_byte(line[cut]); ++back) --cut;
        line = line.substr(0, cut);
    }
    return std::string{line};
}

std::int64_t code_points_in(std::string_view text) {
    std::int64_t count = 0;
    // Relies on next_code_point moving pos forward at each call.
    for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
    return count;
}

}  // namespace penwright
