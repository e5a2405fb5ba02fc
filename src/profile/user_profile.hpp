#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace penwright {

enum class Gender { Male, Female, Nonbinary, Other };

inline constexpr std::array<Gender, 4> ALL_GENDERS{Gender::Male, Gender::Female, Gender::Nonbinary, Gender::Other};

// The stored and displayed name: the capitalised word.
constexpr std::string_view display_name(Gender g) {
    switch (g) {
        case Gender::Male: return "Male";
        case Gender::Female: return "Female";
        case Gender::Nonbinary: return "Nonbinary";
        case Gender::Other: return "Other";
    }
    return "Male";
}

// The word used in the prompt: the lower-case form.
constexpr std::string_view prompt_word(Gender g) {
    switch (g) {
        case Gender::Male: return "male";
        case Gender::Female: return "female";
        case Gender::Nonbinary: return "nonbinary";
        case Gender::Other: return "other";
    }
    return "male";
}

// Typing speeds in words per minute: the settings offer the range, a new
// profile starts at the default. Slower speeds come only from a hand-edited
// file, and typing takes them as the slowest (0 would never type at all).
inline constexpr std::uint32_t MIN_TYPING_SPEED_WPM = 15;
inline constexpr std::uint32_t MAX_TYPING_SPEED_WPM = 200;
inline constexpr std::uint32_t DEFAULT_TYPING_SPEED_WPM = 60;

struct UserProfile {
    std::string first_name;
    std::string last_name;
    std::string dob;
    Gender gender = Gender::Male;
    std::string writing_style;
    std::string extra_info;
    std::uint32_t typing_speed_wpm = DEFAULT_TYPING_SPEED_WPM;

    bool operator==(const UserProfile&) const = default;
};

}  // namespace penwright
