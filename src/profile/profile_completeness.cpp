/*
 * Decides whether a profile is filled in far enough: both names are tested first, then the words
 * of the extra text are counted only up to the minimum.
 */
#include "profile/profile_completeness.hpp"

#include "common/unicode_space.hpp"
#include "common/utf8.hpp"

namespace penwright {

namespace {

bool has_at_least_words(std::string_view text, int wanted) {
    int words = 0;
    bool in_word = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const bool space = is_unicode_white_space(next_code_point(text, pos));
        // A word counts at its first character, so trailing or doubled white space adds nothing.
        if (!space && !in_word && ++words >= wanted) return true;
        in_word = !space;
    }
    return words >= wanted;
}

}  // namespace

bool profile_is_complete(const UserProfile& profile) {
    return !profile.first_name.empty() && !profile.last_name.empty() &&
           has_at_least_words(profile.extra_info, MIN_EXTRA_INFO_WORDS);
}

}  // namespace penwright
