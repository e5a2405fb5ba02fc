/*
 * Joins the system prompt, the user's profile and the wish for plain text into the one system text
 * of a request.
 */
#include "generation/prompt_assembly.hpp"

#include "generation/system_prompt.hpp"
#include "generation/unicode_text.hpp"

namespace penwright {

std::string build_profile_block(const UserProfile& profile) {
    std::string block;
    // The leading line break follows the one build_system_text has already added, which leaves a
    // blank line between prompt and heading. A blank prompt therefore still puts two line breaks
    // before the heading.
    block.append("\n[User Profile]\n");
    block.append("Name: ").append(profile.first_name).append(" ").append(profile.last_name).append("\n");
    block.append("Gender: ").append(prompt_word(profile.gender)).append("\n");
    block.append("Writing Style: ").append(profile.writing_style).append("\n");
    block.append("Extra Info: ").append(profile.extra_info).append("\n");
    return block;
}

std::string build_system_text(std::string_view system_prompt, const UserProfile& profile, TextFormat format) {
    std::string text{trim(system_prompt)};
    text.push_back('\n');
    text.append(build_profile_block(profile));
    if (format == TextFormat::Plain) text.append("\n").append(PLAIN_TEXT_REQUEST);
    return text;
}

}  // namespace penwright
