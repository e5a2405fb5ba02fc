#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace penwright {

// What every list mark ("* ", "+ ", "- ") becomes. A hyphen is how plain text writes
// a list already, and it types the same on every keyboard layout, where "•" would
// need a Unicode keystroke that some windows do not take.
inline constexpr char PLAIN_BULLET = '-';

// The answer as a reader expects it in an e-mail or a form: Markdown's marks taken
// away, its words, line ends and indentation kept. Headings, emphasis, bullets,
// links, code, block quotes, rules, tables and backslash escapes are read; a line
// that holds none of them comes back byte for byte. Marks are read within one line:
// emphasis, code and links never span a line end. When a text might or might not be
// Markdown ("2*3*4", "snake_case", "C:\Users"), it is left as written.
std::string markdown_to_plain(std::string_view answer);

// markdown_to_plain for an answer that arrives in pieces. A line is given out once
// its line feed has arrived; its line end follows when the next line is decided. A
// line that may head a table waits for the next line. Whatever the pieces, everything
// returned by feed and finish, joined, equals markdown_to_plain of the whole answer.
class MarkdownToPlainStream {
public:
    // The plain text that this piece makes certain.
    std::string feed(std::string_view piece);
    // The rest, once the answer is complete.
    std::string finish();

private:
    void take_line(std::string_view line, std::string_view end, std::string& out);
    void convert_line(std::string_view line, std::string_view end, std::string& out);
    void give(std::string_view text, std::string_view end, std::string& out);
    void drop() { last_dropped_ = true; }

    std::string partial_;    // the line still waiting for its line feed
    std::string held_line_;  // a line that heads a table if a delimiter row follows
    std::string held_end_;
    bool holding_ = false;
    std::string pending_end_;  // line end of the last line given out
    char fence_mark_ = 0;      // '`' or '~' inside a fenced code block
    std::size_t fence_length_ = 0;
    int paragraph_depth_ = -1;  // quote depth of the paragraph the last line continued
    bool in_table_ = false;
    bool given_any_ = false;
    bool last_given_blank_ = false;
    bool swallow_blank_ = false;  // a rule went; the blank line after it goes too
    bool last_dropped_ = false;
};

}  // namespace penwright
