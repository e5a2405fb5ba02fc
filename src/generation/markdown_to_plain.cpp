#include "generation/markdown_to_plain.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/unicode_space.hpp"
#include "common/utf8.hpp"

namespace penwright {

namespace {

// Characters that a backslash before them makes literal. Left out on purpose: "\\"
// (network paths such as \\server\share), "\." and "\-" (C:\Users\me\.ssh), and the
// brackets and braces that delimit LaTeX ("\[", "\(", "\{"): there the backslash is
// part of the text.
constexpr std::string_view ESCAPABLE = "*_#`~|<>!$";

// Addresses in angle brackets that become the bare address. "<ann@example.com>" is
// how plain text writes an e-mail address already, so it stays.
constexpr std::array<std::string_view, 4> AUTOLINK_SCHEMES{"http://", "https://", "ftp://", "mailto:"};

// Starts of a bare address in running text: no character inside one is a mark, so an
// address such as https://example.com/a_b/*/c_d comes out as written.
constexpr std::array<std::string_view, 2> BARE_ADDRESS_STARTS{"http://", "https://"};

// Characters that end a sentence rather than the bare address before them.
constexpr std::string_view ADDRESS_TRAILERS = "?!.,:;*_~'\"";

constexpr std::string_view EMPHASIS_MARKS = "*_~";
constexpr std::string_view BULLET_MARKS = "*+-";
constexpr std::string_view RULE_MARKS = "-*_";
constexpr std::string_view FENCE_MARKS = "`~";
constexpr std::size_t MIN_FENCE_LENGTH = 3;
constexpr std::size_t MIN_RULE_LENGTH = 3;
constexpr std::size_t MAX_HEADING_LEVEL = 6;
constexpr std::size_t MAX_ORDERED_DIGITS = 9;
// A link's address and title are looked for this far at most, so that a long line of
// brackets cannot make the conversion crawl; a longer address stays as written.
constexpr std::size_t MAX_LINK_TAIL = 2048;
// A link inside an image is read ("[![build](badge.svg)](page)"); deeper nesting is
// left as written, which keeps the work per line linear.
constexpr int MAX_LINK_NESTING = 2;

// A set of bytes, looked up in one step: the conversion asks it for every byte.
class ByteSet {
public:
    constexpr explicit ByteSet(std::string_view bytes) {
        for (const char c : bytes) in_[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool contains(char c) const { return in_[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> in_{};
};

// The characters that start an inline mark; a line without them needs no reading.
constexpr ByteSet INLINE_MARKS{"\\`*_~[<!"};
// The same and the start of a bare address.
constexpr ByteSet INLINE_STARTS{"\\`*_~[<!h"};

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Non-ASCII punctuation and symbols, which decide like ASCII punctuation whether a star
// or underscore beside them opens or closes emphasis ("“*quoted*”", "*word*…").
constexpr std::array<CodePointRange, 17> UNICODE_PUNCTUATION{{
    {0x00A1, 0x00BF},  // ¡ « » ¿ and the Latin-1 signs
    {0x00D7, 0x00D7},  // ×
    {0x00F7, 0x00F7},  // ÷
    {0x2010, 0x2027},  // dashes, quotation marks, bullets, ellipsis
    {0x2030, 0x205E},  // per mille, primes, guillemets, other punctuation
    {0x20A0, 0x20C0},  // currency signs
    {0x2190, 0x23FF},  // arrows, mathematical operators, technical signs
    {0x2500, 0x27BF},  // box drawing, shapes, dingbats
    {0x2E00, 0x2E7F},  // supplemental punctuation
    {0x3001, 0x303F},  // CJK punctuation
    {0xFE30, 0xFE4F},  // CJK compatibility forms
    {0xFF01, 0xFF0F},  // fullwidth punctuation
    {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF40},
    {0xFF5B, 0xFF65},
    {0xFFFD, 0xFFFD},    // what a byte that is not UTF-8 reads as
    {0x1F000, 0x1FAFF},  // emoji and other pictographs
}};

bool is_one_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }
bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_punctuation(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}
bool is_punctuation(char32_t c) {
    if (c < 0x80) return is_ascii_punctuation(c);
    return std::ranges::any_of(UNICODE_PUNCTUATION, [c](CodePointRange r) { return c >= r.first && c <= r.last; });
}
bool is_escape_at(std::string_view text, std::size_t i) {
    return text[i] == '\\' && i + 1 < text.size() && is_one_of(text[i + 1], ESCAPABLE);
}

bool is_blank(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return is_space_or_tab(c); });
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
    return text;
}

std::size_t count_run(std::string_view text, std::size_t from, char c) {
    std::size_t to = from;
    while (to < text.size() && text[to] == c) ++to;
    return to - from;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The code point that ends right before `pos`; the start of the text counts as white
// space, as Markdown counts the start of a line.
char32_t code_point_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return U' ';
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    const char32_t c = next_code_point(text, at);
    return at == pos ? c : REPLACEMENT_CHARACTER;
}

char32_t code_point_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return U' ';
    return next_code_point(text, pos);
}

// An address written as a link's text needs no second copy in brackets:
// [example.com](https://example.com/) and [ann@example.com](mailto:ann@example.com).
bool names_the_address(std::string_view text, std::string_view address) {
    const auto bare = [](std::string_view s) {
        for (std::string_view scheme : {"mailto:", "https://", "http://"}) {
            if (starts_with_ignoring_case(s, scheme)) {
                s.remove_prefix(scheme.size());
                break;
            }
        }
        if (s.ends_with('/')) s.remove_suffix(1);
        return s;
    };
    return text == address || bare(text) == bare(address);
}

struct CodeSpan {
    std::size_t start;  // the opening backticks
    std::size_t end;    // past the closing backticks
    std::string_view content;
};

struct LinkTail {
    std::string_view address;
    std::size_t end;  // past the closing parenthesis
};

struct Link {
    std::string text;
    std::string_view address;
    std::size_t end;  // past the closing parenthesis
};

struct Delimiter {
    std::size_t offset;  // where the run was written out
    char mark;
    std::size_t length;  // as written
    std::size_t left;    // not taken by a match
    bool can_open;
    bool can_close;
    std::size_t previous;  // the list of delimiters still in play
    std::size_t next;
};

constexpr std::size_t NONE = SIZE_MAX;

// The marks within one line: code spans, links and images, angle-bracket addresses,
// backslash escapes and emphasis, read as CommonMark reads them, except that a star,
// like an underscore, never opens or closes emphasis inside a word ("2*3*4").
class InlineReader {
public:
    explicit InlineReader(std::string_view text) : text_(text) {
        find_code_spans();
        match_brackets();
    }

    void convert(std::size_t from, std::size_t to, std::string& out, int nesting = 0) const {
        // Everything is written out as it is read, emphasis marks too; once the marks
        // are matched, the ones taken are cut out of what was written.
        std::vector<Delimiter> delimiters;
        const auto add_text = [&out](std::string_view s) { out.append(s); };
        std::size_t i = from;
        while (i < to) {
            const char c = text_[i];
            if (is_escape_at(text_, i) && i + 1 < to) {
                add_text(text_.substr(i + 1, 1));
                i += 2;
            } else if (const CodeSpan* span = code_span_at(i); span && span->end <= to) {
                add_text(span->content);
                i = span->end;
            } else if (const auto address = angle_address_at(i, to)) {
                add_text(*address);
                i += address->size() + 2;
            } else if (c == '!' && i + 1 < to && text_[i + 1] == '[') {
                if (const auto image = link_at(i + 1, to, nesting)) {
                    add_text(image->text);
                    i = image->end;
                } else {
                    add_text("!");
                    ++i;
                }
            } else if (c == '[') {
                if (const auto link = link_at(i, to, nesting)) {
                    if (link->address.empty() || names_the_address(link->text, link->address)) {
                        add_text(link->text);
                    } else if (link->text.empty()) {
                        add_text(link->address);
                    } else {
                        add_text(link->text + " (" + std::string{link->address} + ")");
                    }
                    i = link->end;
                } else {
                    add_text("[");
                    ++i;
                }
            } else if (const std::size_t length = bare_address_length(i, to)) {
                add_text(text_.substr(i, length));
                i += length;
            } else if (is_one_of(c, EMPHASIS_MARKS)) {
                const std::size_t run = std::min(count_run(text_, i, c), to - i);
                if (c == '~' && run != 2) {
                    // A single tilde means "about" in plain text; only "~~" strikes through.
                    add_text(text_.substr(i, run));
                } else {
                    add_delimiter(out, delimiters, i, run);
                }
                i += run;
            } else {
                std::size_t end = i + 1;
                while (end < to && !INLINE_STARTS.contains(text_[end])) ++end;
                add_text(text_.substr(i, end - i));
                i = end;
            }
        }
        match_emphasis(delimiters);
        cut_taken_marks(delimiters, out);
    }

private:
    // Code spans bind before everything else, so they are found first, left to right:
    // a run of backticks opens one if a run of the same length follows.
    void find_code_spans() {
        std::vector<std::pair<std::size_t, std::size_t>> runs;  // (length, start), maximal runs
        for (std::size_t i = text_.find('`'); i != std::string_view::npos; i = text_.find('`', i)) {
            const std::size_t length = count_run(text_, i, '`');
            runs.emplace_back(length, i);
            i += length;
        }
        if (runs.empty()) return;
        std::ranges::sort(runs);
        for (std::size_t i = 0; i < text_.size();) {
            if (is_escape_at(text_, i)) {
                i += 2;
                continue;
            }
            if (text_[i] != '`') {
                ++i;
                continue;
            }
            const std::size_t length = count_run(text_, i, '`');
            const auto closer = std::ranges::lower_bound(runs, std::pair{length, i + length});
            if (closer == runs.end() || closer->first != length) {
                i += length;
                continue;
            }
            std::string_view content = text_.substr(i + length, closer->second - i - length);
            if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' && !is_blank(content)) {
                content = content.substr(1, content.size() - 2);
            }
            code_spans_.push_back({i, closer->second + length, content});
            i = closer->second + length;
        }
    }

    // "[" and "]" pair up like parentheses, outside code spans and escapes.
    void match_brackets() {
        if (text_.find('[') == std::string_view::npos) return;
        std::vector<std::size_t> open;
        auto span = code_spans_.begin();
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (span != code_spans_.end() && i == span->start) {
                i = span->end - 1;
                ++span;
            } else if (text_[i] == '\\' && i + 1 < text_.size()) {
                ++i;
            } else if (text_[i] == '[') {
                open.push_back(i);
            } else if (text_[i] == ']' && !open.empty()) {
                brackets_.emplace_back(open.back(), i);
                open.pop_back();
            }
        }
        std::ranges::sort(brackets_);
    }

    const CodeSpan* code_span_at(std::size_t i) const {
        const auto it = std::ranges::lower_bound(code_spans_, i, {}, &CodeSpan::start);
        return it != code_spans_.end() && it->start == i ? &*it : nullptr;
    }

    std::size_t bracket_match(std::size_t open) const {
        const auto it = std::ranges::lower_bound(brackets_, open, {}, &std::pair<std::size_t, std::size_t>::first);
        return it != brackets_.end() && it->first == open ? it->second : NONE;
    }

    // "<https://example.com>": the address between the brackets.
    std::optional<std::string_view> angle_address_at(std::size_t i, std::size_t to) const {
        if (text_[i] != '<') return std::nullopt;
        const std::string_view rest = text_.substr(i + 1, to - i - 1);
        const auto scheme = std::ranges::find_if(
            AUTOLINK_SCHEMES, [rest](std::string_view s) { return starts_with_ignoring_case(rest, s); });
        if (scheme == AUTOLINK_SCHEMES.end()) return std::nullopt;
        for (std::size_t k = scheme->size(); k < rest.size(); ++k) {
            const char c = rest[k];
            if (c == '>') return k > scheme->size() ? std::optional{rest.substr(0, k)} : std::nullopt;
            if (c == '<' || static_cast<unsigned char>(c) <= ' ') return std::nullopt;
        }
        return std::nullopt;
    }

    // "[text](address "title")" at `open`: the link's text in plain words, its address
    // and where it ends.
    std::optional<Link> link_at(std::size_t open, std::size_t to, int nesting) const {
        if (nesting >= MAX_LINK_NESTING) return std::nullopt;
        const std::size_t close = bracket_match(open);
        if (close == NONE || close + 1 >= to || text_[close + 1] != '(') return std::nullopt;
        const auto tail = link_tail(close + 2, to);
        if (!tail) return std::nullopt;
        Link link{{}, tail->address, tail->end};
        convert(open + 1, close, link.text, nesting + 1);
        return link;
    }

    std::optional<LinkTail> link_tail(std::size_t from, std::size_t to) const {
        const std::size_t limit = std::min(to, from + MAX_LINK_TAIL);
        std::size_t p = from;
        const auto skip_spaces = [&] {
            while (p < limit && is_space_or_tab(text_[p])) ++p;
        };
        skip_spaces();
        std::string_view address;
        if (p < limit && text_[p] == '<') {
            std::size_t q = p + 1;
            while (q < limit && text_[q] != '>' && text_[q] != '<') q += text_[q] == '\\' ? 2u : 1u;
            if (q >= limit || text_[q] != '>') return std::nullopt;
            address = text_.substr(p + 1, q - p - 1);
            p = q + 1;
        } else {
            std::size_t q = p;
            int depth = 0;
            while (q < limit) {
                const char c = text_[q];
                if (c == '\\' && q + 1 < limit && is_ascii_punctuation(static_cast<unsigned char>(text_[q + 1]))) {
                    q += 2;
                    continue;
                }
                if (static_cast<unsigned char>(c) <= ' ') break;
                if (c == '(') ++depth;
                if (c == ')' && depth-- == 0) break;
                ++q;
            }
            if (depth > 0) return std::nullopt;
            address = text_.substr(p, q - p);
            p = q;
        }
        const std::size_t before_title = p;
        skip_spaces();
        if (p > before_title && p < limit && is_one_of(text_[p], "\"'(")) {
            const char closing = text_[p] == '(' ? ')' : text_[p];
            std::size_t q = p + 1;
            while (q < limit && text_[q] != closing) {
                if (closing == ')' && text_[q] == '(') return std::nullopt;
                q += text_[q] == '\\' ? 2u : 1u;
            }
            if (q >= limit) return std::nullopt;
            p = q + 1;
            skip_spaces();
        }
        if (p >= limit || text_[p] != ')') return std::nullopt;
        return LinkTail{address, p + 1};
    }

    // The length of a bare web address starting at `i`, without the sentence's
    // punctuation after it, or 0.
    std::size_t bare_address_length(std::size_t i, std::size_t to) const {
        if (text_[i] != 'h') return 0;
        const std::string_view rest = text_.substr(i, to - i);
        const auto start = std::ranges::find_if(
            BARE_ADDRESS_STARTS, [rest](std::string_view s) { return starts_with_ignoring_case(rest, s); });
        if (start == BARE_ADDRESS_STARTS.end()) return 0;
        std::size_t length = start->size();
        while (length < rest.size() && static_cast<unsigned char>(rest[length]) > ' ' && rest[length] != '<') ++length;
        // A closing parenthesis without its opening one in the address ends the sentence.
        const std::string_view address = rest.substr(0, length);
        auto unopened = std::ranges::count(address, ')') - std::ranges::count(address, '(');
        while (length > start->size()) {
            const char last = rest[length - 1];
            if (last == ')' && unopened > 0) {
                --unopened;
            } else if (!is_one_of(last, ADDRESS_TRAILERS)) {
                break;
            }
            --length;
        }
        return length > start->size() ? length : 0;
    }

    void add_delimiter(std::string& out, std::vector<Delimiter>& delimiters, std::size_t i, std::size_t length) const {
        const char32_t before = code_point_before(text_, i);
        const char32_t after = code_point_at(text_, i + length);
        const bool space_before = is_unicode_white_space(before);
        const bool space_after = is_unicode_white_space(after);
        const bool punct_before = is_punctuation(before);
        const bool punct_after = is_punctuation(after);
        const bool left_flanking = !space_after && (!punct_after || space_before || punct_before);
        const bool right_flanking = !space_before && (!punct_before || space_after || punct_after);
        const std::size_t index = delimiters.size();
        delimiters.push_back({out.size(), text_[i], length, length, left_flanking && (!right_flanking || punct_before),
                              right_flanking && (!left_flanking || punct_after), index == 0 ? NONE : index - 1, NONE});
        if (index > 0) delimiters[index - 1].next = index;
        out.append(text_.substr(i, length));
    }

    // A run's marks are all alike, so which of them were taken does not matter, only
    // how many.
    static void cut_taken_marks(const std::vector<Delimiter>& delimiters, std::string& out) {
        const auto first = std::ranges::find_if(delimiters, [](const Delimiter& d) { return d.left < d.length; });
        if (first == delimiters.end()) return;
        std::size_t write = first->offset;
        for (auto d = first; d != delimiters.end(); ++d) {
            const std::size_t read = d->offset + d->length - d->left;
            const std::size_t kept_until = d + 1 == delimiters.end() ? out.size() : (d + 1)->offset;
            // The first run gave up a mark, so `write` stays behind `read`.
            std::copy(out.begin() + static_cast<std::ptrdiff_t>(read),
                      out.begin() + static_cast<std::ptrdiff_t>(kept_until),
                      out.begin() + static_cast<std::ptrdiff_t>(write));
            write += kept_until - read;
        }
        out.resize(write);
    }

    // CommonMark's matching of emphasis marks, on a list of the marks still in play.
    // Only how many of each run's marks are taken matters here: taken ones vanish.
    static void match_emphasis(std::vector<Delimiter>& delimiters) {
        if (delimiters.empty()) return;
        const auto unlink = [&delimiters](std::size_t k) {
            Delimiter& d = delimiters[k];
            if (d.previous != NONE) delimiters[d.previous].next = d.next;
            if (d.next != NONE) delimiters[d.next].previous = d.previous;
        };
        // Per mark, closing run length mod 3 and whether the closer can open: the
        // index at and below which no opener is left to find.
        std::array<std::size_t, 3 * 3 * 2> openers_bottom;
        openers_bottom.fill(NONE);
        const auto bottom_slot = [](const Delimiter& d) {
            return static_cast<std::size_t>(EMPHASIS_MARKS.find(d.mark)) * 6 + d.length % 3 * 2 + (d.can_open ? 1 : 0);
        };
        for (std::size_t k = 0; k != NONE;) {
            Delimiter& closer = delimiters[k];
            if (!closer.can_close) {
                const std::size_t next = closer.next;
                if (!closer.can_open) unlink(k);
                k = next;
                continue;
            }
            const std::size_t slot = bottom_slot(closer);
            std::size_t j = closer.previous;
            bool found = false;
            while (j != NONE && (openers_bottom[slot] == NONE || j > openers_bottom[slot])) {
                const Delimiter& opener = delimiters[j];
                const bool both_ways = opener.can_close || closer.can_open;
                if (opener.mark == closer.mark && opener.can_open &&
                    (closer.mark != '~' || opener.length == closer.length) &&
                    !(both_ways && (opener.length + closer.length) % 3 == 0 &&
                      (opener.length % 3 != 0 || closer.length % 3 != 0))) {
                    found = true;
                    break;
                }
                j = opener.previous;
            }
            if (!found) {
                openers_bottom[slot] = closer.previous;
                const std::size_t next = closer.next;
                if (!closer.can_open) unlink(k);
                k = next;
                continue;
            }
            Delimiter& opener = delimiters[j];
            const std::size_t taken = closer.left >= 2 && opener.left >= 2 ? 2 : 1;
            opener.left -= taken;
            closer.left -= taken;
            // Marks between the two stay as written and can no longer match.
            opener.next = k;
            closer.previous = j;
            if (opener.left == 0) unlink(j);
            if (closer.left == 0) {
                const std::size_t next = closer.next;
                unlink(k);
                k = next;
            }
        }
    }

    std::string_view text_;
    std::vector<CodeSpan> code_spans_;
    std::vector<std::pair<std::size_t, std::size_t>> brackets_;  // (open, close)
};

void convert_inline(std::string_view text, std::string& out) {
    if (std::ranges::none_of(text, [](char c) { return INLINE_MARKS.contains(c); })) {
        out += text;
        return;
    }
    InlineReader{text}.convert(0, text.size(), out);
}

std::string inline_to_plain(std::string_view text) {
    std::string out;
    convert_inline(text, out);
    return out;
}

// A table's cells: split at "|" that no backslash escapes, without the outer pipes.
std::vector<std::string_view> table_cells(std::string_view row) {
    row = trim_spaces(row);
    if (row.starts_with('|')) row.remove_prefix(1);
    if (row.ends_with('|') && !row.ends_with("\\|")) row.remove_suffix(1);
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '\\') {
            ++i;
        } else if (row[i] == '|') {
            cells.push_back(trim_spaces(row.substr(start, i - start)));
            start = i + 1;
        }
    }
    cells.push_back(trim_spaces(row.substr(start)));
    return cells;
}

bool has_cell_divider(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '|') {
            return true;
        }
    }
    return false;
}

// "| --- | :---: |", the line under a table's header.
bool is_delimiter_row(std::string_view line) {
    if (!has_cell_divider(line)) return false;
    return std::ranges::all_of(table_cells(line), [](std::string_view cell) {
        if (cell.starts_with(':')) cell.remove_prefix(1);
        if (cell.ends_with(':')) cell.remove_suffix(1);
        return !cell.empty() && std::ranges::all_of(cell, [](char c) { return c == '-'; });
    });
}

// Cells in order, parted by " | " so that cells of several words stay apart.
std::string table_row_to_plain(std::string_view row) {
    std::string out;
    const std::vector<std::string_view> cells = table_cells(row);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += " | ";
        convert_inline(cells[i], out);
    }
    return out;
}

std::size_t indentation(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space_or_tab(line[i])) ++i;
    return i;
}

struct Fence {
    char mark;
    std::size_t length;
};

// "```python" or "~~~": a fenced code block starts, at any indentation (inside a list
// item it is indented).
std::optional<Fence> fence_opening(std::string_view line) {
    const std::size_t at = indentation(line);
    if (at >= line.size() || !is_one_of(line[at], FENCE_MARKS)) return std::nullopt;
    const char mark = line[at];
    const std::size_t length = count_run(line, at, mark);
    if (length < MIN_FENCE_LENGTH) return std::nullopt;
    if (mark == '`' && line.find('`', at + length) != std::string_view::npos) return std::nullopt;
    return Fence{mark, length};
}

bool closes_fence(std::string_view line, char mark, std::size_t length) {
    const std::size_t at = indentation(line);
    const std::size_t run = count_run(line, at, mark);
    return run >= length && is_blank(line.substr(at + run));
}

// Up to three spaces before a block mark; more make it text (or code, which is kept).
std::optional<std::size_t> block_indentation(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i > 3) return std::nullopt;
    return i;
}

// "> ", ">> " or "> > ": how many quote marks, and the text after them. A ">" must be
// followed by a blank or end the line, so that ">50%" stays text.
std::pair<int, std::string_view> strip_quote_marks(std::string_view line) {
    int depth = 0;
    std::string_view rest = line;
    while (true) {
        const auto indent = block_indentation(rest);
        if (!indent || *indent >= rest.size() || rest[*indent] != '>') break;
        std::size_t after = *indent;
        while (after < rest.size() && rest[after] == '>') ++after;
        if (after < rest.size() && !is_space_or_tab(rest[after])) break;
        depth += static_cast<int>(after - *indent);
        rest.remove_prefix(std::min(after + 1, rest.size()));
    }
    return {depth, rest};
}

// "# Title", "## Title ##": the heading's words.
std::optional<std::string_view> heading_text(std::string_view line) {
    const auto indent = block_indentation(line);
    if (!indent) return std::nullopt;
    const std::size_t level = count_run(line, *indent, '#');
    if (level == 0 || level > MAX_HEADING_LEVEL) return std::nullopt;
    std::string_view text = line.substr(*indent + level);
    if (!text.empty() && !is_space_or_tab(text.front())) return std::nullopt;
    text = trim_spaces(text);
    // A closing run of "#" goes when a blank stands before it, or it is all there is.
    std::size_t closing = text.size();
    while (closing > 0 && text[closing - 1] == '#') --closing;
    if (closing == 0) return text.substr(0, 0);
    if (closing < text.size() && is_space_or_tab(text[closing - 1])) text = trim_spaces(text.substr(0, closing));
    return text;
}

// "---", "***", "___" or "- - -": a horizontal rule.
bool is_rule(std::string_view line) {
    const auto indent = block_indentation(line);
    if (!indent || *indent >= line.size() || !is_one_of(line[*indent], RULE_MARKS)) return false;
    const char mark = line[*indent];
    std::size_t count = 0;
    for (const char c : line.substr(*indent)) {
        if (c == mark) {
            ++count;
        } else if (!is_space_or_tab(c)) {
            return false;
        }
    }
    return count >= MIN_RULE_LENGTH;
}

// "===" under a paragraph line, which makes that line a heading.
bool is_heading_underline(std::string_view line) {
    const auto indent = block_indentation(line);
    if (!indent) return false;
    const std::size_t run = count_run(line, *indent, '=');
    return run >= MIN_RULE_LENGTH && is_blank(line.substr(*indent + run));
}

struct Bullet {
    std::size_t mark;  // where the mark is
    std::string_view text;
};

// "* item", "+ item", "- item" at any indentation, with words after the mark.
std::optional<Bullet> bullet_at(std::string_view line) {
    const std::size_t mark = indentation(line);
    if (mark + 1 >= line.size() || !is_one_of(line[mark], BULLET_MARKS) || !is_space_or_tab(line[mark + 1])) {
        return std::nullopt;
    }
    if (is_blank(line.substr(mark + 1))) return std::nullopt;
    return Bullet{mark, line.substr(mark + 1)};
}

// "1. item" or "1) item".
bool is_ordered_item(std::string_view line) {
    const std::size_t at = indentation(line);
    std::size_t digits = 0;
    while (at + digits < line.size() && is_digit(line[at + digits])) ++digits;
    if (digits == 0 || digits > MAX_ORDERED_DIGITS || at + digits >= line.size()) return false;
    const std::size_t after = at + digits;
    return (line[after] == '.' || line[after] == ')') && (after + 1 == line.size() || is_space_or_tab(line[after + 1]));
}

}  // namespace

std::string markdown_to_plain(std::string_view answer) {
    MarkdownToPlainStream stream;
    std::string out = stream.feed(answer);
    out += stream.finish();
    return out;
}

std::string MarkdownToPlainStream::feed(std::string_view piece) {
    std::string out;
    while (!piece.empty()) {
        const std::size_t lf = piece.find('\n');
        if (lf == std::string_view::npos) {
            partial_.append(piece);
            break;
        }
        std::string_view line = piece.substr(0, lf);
        if (!partial_.empty()) {
            partial_.append(line);
            line = partial_;
        }
        const bool crlf = line.ends_with('\r');
        if (crlf) line.remove_suffix(1);
        take_line(line, crlf ? "\r\n" : "\n", out);
        partial_.clear();
        piece.remove_prefix(lf + 1);
    }
    return out;
}

std::string MarkdownToPlainStream::finish() {
    std::string out;
    const bool ends_without_line_end = !partial_.empty();
    if (ends_without_line_end) {
        std::string_view line = partial_;
        const bool cr = line.ends_with('\r');
        if (cr) line.remove_suffix(1);
        take_line(line, cr ? "\r" : "", out);
        partial_.clear();
    }
    if (holding_) {
        holding_ = false;
        convert_line(held_line_, held_end_, out);
    }
    // The last line went and had no line end: neither does the text before it now.
    if (ends_without_line_end && last_dropped_) pending_end_.clear();
    out += pending_end_;
    pending_end_.clear();
    return out;
}

// Tables first: a line with a cell divider waits for the next, which tells whether it
// heads a table; the rows that follow are the table's while they have dividers.
void MarkdownToPlainStream::take_line(std::string_view line, std::string_view end, std::string& out) {
    if (fence_length_ > 0) {
        convert_line(line, end, out);
        return;
    }
    if (holding_) {
        holding_ = false;
        if (is_delimiter_row(line) && table_cells(line).size() == table_cells(held_line_).size()) {
            give(table_row_to_plain(held_line_), held_end_, out);
            drop();
            in_table_ = true;
            paragraph_depth_ = -1;
            return;
        }
        convert_line(held_line_, held_end_, out);
    }
    const bool plain_line = !is_blank(line) && strip_quote_marks(line).first == 0 && !fence_opening(line) &&
                            !heading_text(line) && !is_rule(line) && !bullet_at(line) && !is_ordered_item(line);
    if (in_table_) {
        if (plain_line && has_cell_divider(line)) {
            give(table_row_to_plain(line), end, out);
            return;
        }
        in_table_ = false;
    }
    if (plain_line && has_cell_divider(line)) {
        held_line_ = line;
        held_end_ = end;
        holding_ = true;
        return;
    }
    convert_line(line, end, out);
}

void MarkdownToPlainStream::convert_line(std::string_view line, std::string_view end, std::string& out) {
    if (fence_length_ > 0) {
        if (closes_fence(line, fence_mark_, fence_length_)) {
            fence_length_ = 0;
            drop();
        } else {
            give(line, end, out);
        }
        return;
    }
    if (const auto fence = fence_opening(line)) {
        fence_mark_ = fence->mark;
        fence_length_ = fence->length;
        paragraph_depth_ = -1;
        drop();
        return;
    }
    const auto [depth, rest] = strip_quote_marks(line);
    const int continued_depth = std::exchange(paragraph_depth_, -1);
    if (is_blank(rest)) {
        if (swallow_blank_) {
            swallow_blank_ = false;
            drop();
        } else {
            give(rest, end, out);
        }
        return;
    }
    if (const auto heading = heading_text(rest)) {
        give(inline_to_plain(*heading), end, out);
    } else if (is_rule(rest)) {
        drop();
        swallow_blank_ = !given_any_ || last_given_blank_;
        return;
    } else if (is_heading_underline(rest) && continued_depth == depth) {
        drop();
    } else if (const auto bullet = bullet_at(rest)) {
        std::string plain{rest.substr(0, bullet->mark)};
        plain += PLAIN_BULLET;
        convert_inline(bullet->text, plain);
        give(plain, end, out);
    } else {
        if (!is_ordered_item(rest)) paragraph_depth_ = depth;
        give(inline_to_plain(rest), end, out);
    }
}

void MarkdownToPlainStream::give(std::string_view text, std::string_view end, std::string& out) {
    out += pending_end_;
    out += text;
    pending_end_ = end;
    given_any_ = true;
    last_given_blank_ = is_blank(text);
    last_dropped_ = false;
    swallow_blank_ = false;
}

}  // namespace penwright
