/*
 * Turns a profile into JSON text and back. Writing escapes the text members and puts them out in a
 * fixed order. Reading first checks that the whole text is UTF-8, then walks it with one cursor
 * that the reader's methods share and only move forward. The object form and the array form meet
 * in read_field, so a member is held to the same rules in both. Unknown members of an object are
 * checked as JSON and dropped. A profile is handed over only when nothing but white space follows
 * the closing bracket.
 */
#include "profile/profile_file.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <set>
#include <vector>

#include "common/utf8.hpp"

namespace penwright {

namespace {

// Appends the text with its quotes. Only the quote, the backslash and bytes below 0x20 are
// escaped; UTF-8 sequences go through as they are.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, the bytes of a multi-byte character are negative; without the cast
        // they would pass the test against 0x20 and index HEX out of range.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(HEX[c >> 4]);
                    out.push_back(HEX[c & 0x0F]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// The seven members in file order; the array form of the file uses the same order.
enum class Field { FirstName, LastName, Dob, Gender, WritingStyle, ExtraInfo, TypingSpeed };
inline constexpr std::size_t FIELD_COUNT = 7;
// Indexed by the value of Field in both directions: serialize_profile looks a key up by it and
// field_for_key casts an index back. A new order here must be made in the enum too, or values land
// in the wrong members.
inline constexpr std::array<std::string_view, FIELD_COUNT> FIELD_KEYS{
    "first_name", "last_name", "dob", "gender", "writing_style", "extra_info", "typing_speed_wpm"};

std::optional<Field> field_for_key(std::string_view key) {
    for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
        if (FIELD_KEYS[i] == key) return static_cast<Field>(i);
    }
    return std::nullopt;
}

// A strict JSON reader for exactly what the profile file may hold. Every method
// returns false on the first deviation from the grammar, which makes the whole
// file unusable.
class Reader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader. The cursor is never reset, so
    // one reader serves one read.
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<UserProfile> read_profile() {
        UserProfile profile;
        skip_white_space();
        bool ok = false;
        if (peek() == '{')
            ok = read_object(profile);
        else if (peek() == '[')
            ok = read_array(profile);
        // Members filled before the failure go away with the local profile, so no caller sees a
        // half-read one.
        if (!ok) return std::nullopt;
        skip_white_space();
        if (pos_ != text_.size()) return std::nullopt;
        return profile;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;

    bool at_end() const { return pos_ >= text_.size(); }
    // The '\0' at the end spares callers a bounds check, as none of them looks for that character;
    // a real NUL byte in the text fails the same comparisons.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    void skip_white_space() {
        while (!at_end()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // Skips white space before the character but not after it. The cursor has moved past that
    // space even when the answer is false.
    bool consume(char expected) {
        skip_white_space();
        if (peek() != expected) return false;
        ++pos_;
        return true;
    }

    bool consume_literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool read_object(UserProfile& profile) {
        ++pos_;  // '{'
        std::array<bool, FIELD_COUNT> seen{};
        std::set<std::string> other_keys;
        skip_white_space();
        if (peek() == '}') return false;  // all seven keys are required
        while (true) {
            skip_white_space();
            std::string key;
            if (!read_string(key) || !consume(':')) return false;
            skip_white_space();
            if (const auto field = field_for_key(key)) {
                auto& was_seen = seen[static_cast<std::size_t>(*field)];
                if (was_seen || !read_field(*field, profile)) return false;
                was_seen = true;
            } else {
                // A key given twice makes the file ambiguous, whether we know it or not.
                if (!other_keys.insert(std::move(key)).second || !skip_value()) return false;
            }
            skip_white_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() != '}') return false;
            ++pos_;
            break;
        }
        for (const bool s : seen) {
            if (!s) return false;
        }
        return true;
    }

    // Values have no names here, so position decides: the third is dob. Fewer than seven fail at a
    // missing comma, an eighth at the closing bracket.
    bool read_array(UserProfile& profile) {
        ++pos_;  // '['
        for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
            if (i > 0 && !consume(',')) return false;
            skip_white_space();
            if (!read_field(static_cast<Field>(i), profile)) return false;
        }
        return consume(']');
    }

    // A value of another JSON type is refused, null included, because the reading method for each
    // member insists on its own form.
    bool read_field(Field field, UserProfile& p) {
        switch (field) {
            case Field::FirstName: return read_string(p.first_name);
            case Field::LastName: return read_string(p.last_name);
            case Field::Dob: return read_string(p.dob);
            case Field::WritingStyle: return read_string(p.writing_style);
            case Field::ExtraInfo: return read_string(p.extra_info);
            case Field::Gender: return read_gender(p.gender);
            case Field::TypingSpeed: return read_speed(p.typing_speed_wpm);
        }
        return false;
    }

    bool read_gender(Gender& gender) {
        std::string name;
        if (!read_string(name)) return false;
        for (const Gender g : ALL_GENDERS) {
            // The stored word must match exactly: "Female" passes, "female" does not. Changing a
            // display name therefore makes files with the old word unusable.
            if (display_name(g) == name) {
                gender = g;
                return true;
            }
        }
        return false;
    }

    // Plain decimal digits only: a sign, fraction or exponent is refused even
    // where the value would be a whole number.
    bool read_speed(std::uint32_t& speed) {
        const std::size_t start = pos_;
        if (!skip_number()) return false;
        const std::string_view digits = text_.substr(start, pos_ - start);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
        // Overflow is an error, not a wrap: 4294967295 still fits, 4294967296 does not. The range
        // the settings offer is not applied here, so 0 passes.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), speed);
        return ec == std::errc{} && end == digits.data() + digits.size();
    }

    bool read_hex4(std::uint32_t& value) {
        // The cursor never passes the end of the text, so the subtraction cannot wrap.
        if (text_.size() - pos_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
            value = value * 16 + digit;
        }
        return true;
    }

    // \uXXXX, with a surrogate pair taken as one code point; a lone surrogate
    // has no UTF-8 form and counts as a broken escape.
    bool read_unicode_escape(std::string& out) {
        std::uint32_t unit = 0;
        if (!read_hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!consume_literal("\\u") || !read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(unit));
        return true;
    }

    // The bytes between the quotes are already known to be valid UTF-8.
    bool read_string(std::string& out) {
        // White space is not skipped here; callers have done that. On failure `out` may hold the
        // part read so far.
        if (peek() != '"') return false;
        ++pos_;
        out.clear();
        while (!at_end()) {
            const char c = text_[pos_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_end()) return false;
            switch (text_[pos_++]) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u':
                    if (!read_unicode_escape(out)) return false;
                    break;
                default: return false;
            }
        }
        return false;
    }

    bool skip_digits() {
        const std::size_t start = pos_;
        while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool skip_number() {
        if (peek() == '-') ++pos_;
        if (peek() == '0') {
            // A leading zero ends the integer part: of 012 only the 0 is taken, and the caller
            // then fails on the 1.
            ++pos_;
        } else if (peek() >= '1' && peek() <= '9') {
            skip_digits();
        } else {
            return false;
        }
        if (peek() == '.') {
            ++pos_;
            if (!skip_digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!skip_digits()) return false;
        }
        return true;
    }

    bool skip_scalar() {
        std::string scratch;
        switch (peek()) {
            case '"': return read_string(scratch);
            case 't': return consume_literal("true");
            case 'f': return consume_literal("false");
            case 'n': return consume_literal("null");
            default: return skip_number();
        }
    }

    // Checks and passes over any JSON value. Nesting is tracked on a heap stack
    // rather than by recursion, so a deeply nested value cannot exhaust the
    // call stack.
    bool skip_value() {
        // For [1,{"a":2}] the stack grows to ']' and '}', then shrinks as each is closed; the
        // value is complete once the stack is empty.
        std::vector<char> open;  // '}' or ']' for each container entered
        while (true) {
            skip_white_space();
            const char c = peek();
            if (c == '{' || c == '[') {
                ++pos_;
                const char close = c == '{' ? '}' : ']';
                skip_white_space();
                if (peek() == close) {
                    ++pos_;
                } else {
                    open.push_back(close);
                    if (close == '}' && !read_member_key()) return false;
                    continue;
                }
            } else if (!skip_scalar()) {
                return false;
            }
            // A value is complete: close containers or move to the next element.
            while (true) {
                if (open.empty()) return true;
                skip_white_space();
                if (peek() == open.back()) {
                    ++pos_;
                    open.pop_back();
                    continue;
                }
                if (peek() != ',') return false;
                ++pos_;
                if (open.back() == '}' && !read_member_key()) return false;
                // Goes back for the next element. After the comma in [1,] the outer loop finds ']'
                // where a value must start, and refuses it.
                break;
            }
        }
    }

    // The key is checked for form and dropped, so repeats are noticed only among the keys of the
    // outermost object.
    bool read_member_key() {
        skip_white_space();
        std::string key;
        return read_string(key) && consume(':');
    }
};

}  // namespace

std::string serialize_profile(const UserProfile& profile) {
    const auto key = [](Field f) { return FIELD_KEYS[static_cast<std::size_t>(f)]; };
    std::string out = "{\n";
    // Ends each member with a comma, which is valid JSON only as long as the typing speed, a bare
    // number, is written after them.
    const auto text_member = [&](Field f, std::string_view value) {
        out += "  \"";
        out += key(f);
        out += "\": ";
        append_json_string(out, value);
        out += ",\n";
    };
    text_member(Field::FirstName, profile.first_name);
    text_member(Field::LastName, profile.last_name);
    text_member(Field::Dob, profile.dob);
    text_member(Field::Gender, display_name(profile.gender));
    text_member(Field::WritingStyle, profile.writing_style);
    text_member(Field::ExtraInfo, profile.extra_info);
    out += "  \"";
    out += key(Field::TypingSpeed);
    out += "\": ";
    out += std::to_string(profile.typing_speed_wpm);
    out += "\n}";
    return out;
}

std::optional<UserProfile> parse_profile(std::string_view text) {
    // read_string copies bytes above 0x1F without checking them, so the UTF-8 test has to come
    // first.
    if (!is_valid_utf8(text)) return std::nullopt;
    return Reader{text}.read_profile();
}

}  // namespace penwright
