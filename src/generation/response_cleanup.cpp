#include "generation/response_cleanup.hpp"

#include <optional>
#include <vector>

#include "common/utf8.hpp"
#include "generation/unicode_text.hpp"

namespace penwright {

namespace {

// The byte length of the characters at the start of `text` whose lower-case forms
// spell `lowered_entry` exactly, or nothing.
std::optional<std::size_t> matched_prefix_length(std::string_view text, std::u32string_view lowered_entry) {
    std::u32string lowered;
    std::size_t pos = 0;
    while (lowered.size() < lowered_entry.size()) {
        if (pos >= text.size()) return std::nullopt;
        append_lower_case(lowered, next_code_point(text, pos));
        if (!lowered_entry.starts_with(std::u32string_view{lowered}.substr(0, lowered_entry.size()))) {
            return std::nullopt;
        }
    }
    if (lowered.size() != lowered_entry.size()) return std::nullopt;
    return pos;
}

std::string_view strip_preamble_phrases(std::string_view text) {
    std::vector<std::u32string> entries;
    entries.reserve(PREAMBLE_PHRASES.size());
    for (std::string_view phrase : PREAMBLE_PHRASES) entries.push_back(lower_case_code_points(phrase));

    text = trim_start(text);
    // Each match shortens the text by at least seven characters, so the passes end.
    bool matched = true;
    while (matched) {
        matched = false;
        for (const std::u32string& entry : entries) {
            if (const auto length = matched_prefix_length(text, entry)) {
                text = trim_start(text.substr(*length));
                matched = true;
            }
        }
    }
    return text;
}

// Lines end at "\n", which a directly preceding "\r" joins; a final "\n" opens no
// further line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

bool contains(std::u32string_view haystack, std::u32string_view needle) {
    return haystack.find(needle) != std::u32string_view::npos;
}

// Finds one fixed text in many lines in time linear in each line (Knuth-Morris-Pratt),
// so long, repetitive instructions cannot make the clean-up crawl.
class TextFinder {
public:
    explicit TextFinder(std::u32string needle) : needle_(std::move(needle)), fallback_(needle_.size(), 0) {
        for (std::size_t i = 1, k = 0; i < needle_.size(); ++i) {
            while (k > 0 && needle_[i] != needle_[k]) k = fallback_[k - 1];
            if (needle_[i] == needle_[k]) ++k;
            fallback_[i] = k;
        }
    }

    bool found_in(std::u32string_view haystack) const {
        if (needle_.empty()) return true;
        for (std::size_t i = 0, k = 0; i < haystack.size(); ++i) {
            while (k > 0 && haystack[i] != needle_[k]) k = fallback_[k - 1];
            if (haystack[i] == needle_[k] && ++k == needle_.size()) return true;
        }
        return false;
    }

private:
    std::u32string needle_;
    std::vector<std::size_t> fallback_;
};

class LeadingLineFilter {
public:
    explicit LeadingLineFilter(std::string_view instructions)
        : instructions_blank_(trim(instructions).empty()), instructions_(lower_case_code_points(instructions)) {
        for (std::string_view prefix : META_LINE_PREFIXES) prefixes_.push_back(lower_case_code_points(prefix));
    }

    // True for a line to drop while nothing has been kept yet.
    bool drops(std::string_view line) const {
        const std::string_view trimmed = trim(line);
        if (trimmed.empty()) return true;
        const std::u32string lowered = lower_case_code_points(trimmed);
        // Blank instructions would be "contained" in every line (or every line with a
        // blank) and wipe out the answer.
        if (!instructions_blank_ && instructions_.found_in(lowered)) return true;
        for (const std::u32string& prefix : prefixes_) {
            if (lowered.starts_with(prefix)) return true;
        }
        if (lowered.ends_with(U':')) return true;
        return contains(lowered, U"the") && contains(lowered, U":");
    }

private:
    bool instructions_blank_;
    TextFinder instructions_;
    std::vector<std::u32string> prefixes_;
};

}  // namespace

std::string clean_response(std::string_view answer, std::string_view instructions) {
    const std::string_view text = strip_preamble_phrases(answer);
    const LeadingLineFilter filter{instructions};

    std::string result;
    result.reserve(text.size());
    bool kept_any = false;
    for (std::string_view line : split_lines(text)) {
        if (!kept_any) {
            if (filter.drops(line)) continue;
            kept_any = true;
        } else {
            result.push_back('\n');
        }
        result.append(line);
    }
    return std::string{trim_start(result)};
}

}  // namespace penwright
