#include "generation/prompt_assembly.hpp"

#include <gtest/gtest.h>

#include "generation/system_prompt.hpp"

namespace penwright {
namespace {

UserProfile ada() {
    UserProfile p;
    p.first_name = "Ada";
    p.last_name = "Lovelace";
    p.dob = "1815-12-10";
    p.gender = Gender::Female;
    p.writing_style = "Precise, with long sentences.";
    p.extra_info = "Mathematician; works on the Analytical Engine.";
    p.typing_speed_wpm = 77;
    return p;
}

TEST(PromptAssembly, SystemTextWithTheDefaultPromptReadsLineByLine) {
    const std::string expected = std::string{DEFAULT_SYSTEM_PROMPT} +
                                 "\n"
                                 "\n"
                                 "[User Profile]\n"
                                 "Name: Ada Lovelace\n"
                                 "Gender: female\n"
                                 "Writing Style: Precise, with long sentences.\n"
                                 "Extra Info: Mathematician; works on the Analytical Engine.\n";
    EXPECT_EQ(build_system_text(DEFAULT_SYSTEM_PROMPT, ada()), expected);
}

TEST(PromptAssembly, PlainTextAddsItsRequestAfterABlankLineAndAsWrittenNothing) {
    const std::string as_written = build_system_text(DEFAULT_SYSTEM_PROMPT, ada());
    EXPECT_EQ(build_system_text(DEFAULT_SYSTEM_PROMPT, ada(), TextFormat::AsWritten), as_written);
    EXPECT_EQ(build_system_text(DEFAULT_SYSTEM_PROMPT, ada(), TextFormat::Plain),
              as_written + "\n" + PLAIN_TEXT_REQUEST);
}

TEST(PromptAssembly, DefaultSystemPromptIsOneAsciiParagraphOf284Characters) {
    const std::string_view prompt{DEFAULT_SYSTEM_PROMPT};
    EXPECT_EQ(prompt.size(), 284u);
    for (char c : prompt) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "unexpected byte " << int(static_cast<unsigned char>(c));
    }
}

TEST(PromptAssembly, ValuesGoInExactlyAsStored) {
    UserProfile p;
    p.first_name = "";
    p.last_name = "";
    p.writing_style = "  Short.\nVery short.  ";
    p.extra_info = "";
    EXPECT_EQ(build_profile_block(p),
              "\n[User Profile]\n"
              "Name:  \n"
              "Gender: male\n"
              "Writing Style:   Short.\nVery short.  \n"
              "Extra Info: \n");
}

TEST(PromptAssembly, EachGenderHasItsLowerCaseWord) {
    const std::pair<Gender, const char*> cases[] = {
        {Gender::Male, "Gender: male\n"},
        {Gender::Female, "Gender: female\n"},
        {Gender::Nonbinary, "Gender: nonbinary\n"},
        {Gender::Other, "Gender: other\n"},
    };
    for (const auto& [gender, line] : cases) {
        UserProfile p;
        p.gender = gender;
        EXPECT_NE(build_profile_block(p).find(line), std::string::npos) << line;
    }
}

TEST(PromptAssembly, SystemPromptIsTrimmedOfUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::string text = build_system_text("\u3000\n  Be brief.\n\n  Be kind. \u00A0\t\n", UserProfile{});
    EXPECT_TRUE(text.starts_with("Be brief.\n\n  Be kind.\n\n[User Profile]\n")) << text;
}

TEST(PromptAssembly, DateOfBirthAndTypingSpeedNeverAppear) {
    const std::string text = build_system_text(DEFAULT_SYSTEM_PROMPT, ada());
    EXPECT_EQ(text.find("1815"), std::string::npos);
    EXPECT_EQ(text.find("77"), std::string::npos);
}

}  // namespace
}  // namespace penwright
