/*
 * Checks the instructions a user saves under a name: saving, listing, renaming and removing them
 * through RunHistory. A name is what identifies an entry to the user, compared without surrounding
 * white space and without regard to the case of ASCII letters, while the id stays the same through
 * replacing and renaming. The tests therefore hold on to the ids from save_instructions and
 * compare them with what later calls return or list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/run_history.hpp"
#include "history_fixture.hpp"

namespace penwright {
namespace {

class SavedInstructionsTest : public testing::HistoryTest {};

// Keeps the order of the list, so the comparisons check the sorting too.
std::vector<std::string> names_of(const std::vector<SavedInstructions>& saved) {
    std::vector<std::string> names;
    for (const SavedInstructions& each : saved) names.push_back(each.name);
    return names;
}

TEST_F(SavedInstructionsTest, KeptByNameWithAsciiLettersFolded) {
    {
        RunHistory history = open_history();
        ASSERT_TRUE(history.save_instructions("letter", "Dear ..."));
        ASSERT_TRUE(history.save_instructions("Essay", "Write an essay"));
        ASSERT_TRUE(history.save_instructions("Ärger", "Complain"));
        ASSERT_TRUE(history.save_instructions("apology", "Sorry"));
    }
    RunHistory history = open_history();
    const auto saved = history.saved_instructions().value();
    // Plain byte order would put "Essay" first, as capitals come before small letters; folding
    // places it between "apology" and "letter". "Ärger" is not folded, and its first byte lies
    // above the ASCII letters, so it comes last.
    EXPECT_EQ(names_of(saved), (std::vector<std::string>{"apology", "Essay", "letter", "Ärger"}));
    EXPECT_EQ(saved[1].text, "Write an essay");
}

TEST_F(SavedInstructionsTest, SavingUnderATakenNameReplacesItsText) {
    RunHistory history = open_history();
    const std::int64_t id = history.save_instructions("Weekly Report", "old text").value();
    const std::int64_t other = history.save_instructions("weekly", "other").value();
    // The same id shows that the entry was replaced and no second one added.
    EXPECT_EQ(history.save_instructions("WEEKLY report", "new text").value(), id);
    // Non-ASCII letters are not folded: a name of its own.
    const std::int64_t umlaut = history.save_instructions("ärger", "a").value();
    EXPECT_NE(history.save_instructions("Ärger", "b").value(), umlaut);

    const auto saved = history.saved_instructions().value();
    // Four entries: the two listed below, and "ärger" and "Ärger" as separate names.
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[0], (SavedInstructions{.id = other, .name = "weekly", .text = "other"}));
    // The text is the new one, but the name keeps the spelling it was first saved with.
    EXPECT_EQ(saved[1], (SavedInstructions{.id = id, .name = "Weekly Report", .text = "new text"}));
}

TEST_F(SavedInstructionsTest, ABlankNameIsRefusedInWords) {
    RunHistory history = open_history();
    const std::int64_t id = history.save_instructions("Kept", "text").value();
    // Saving and renaming share the rule: empty names and names of white space alone are refused,
    // with a message that mentions the name.
    for (const std::string name : {"", " ", "\t \n"}) {
        const auto saved = history.save_instructions(name, "text");
        ASSERT_FALSE(saved) << "'" << name << "'";
        EXPECT_NE(saved.error().find("name"), std::string::npos) << saved.error();
        const auto renamed = history.rename_instructions(id, name);
        ASSERT_FALSE(renamed);
        EXPECT_NE(renamed.error().find("name"), std::string::npos) << renamed.error();
    }
    // None of the refused calls added an entry or touched the existing name.
    EXPECT_EQ(names_of(history.saved_instructions().value()), (std::vector<std::string>{"Kept"}));
    // The spaces around a name are not part of it.
    EXPECT_EQ(history.save_instructions("  Kept \n", "replaced").value(), id);
}

TEST_F(SavedInstructionsTest, RenameOntoATakenNameIsRefusedAndChangesNothing) {
    RunHistory history = open_history();
    const std::int64_t letter = history.save_instructions("Letter", "L").value();
    const std::int64_t essay = history.save_instructions("Essay", "E").value();

    // The clash is found despite the different case, and the message quotes the name as it was
    // typed.
    const auto refused = history.rename_instructions(essay, "LETTER");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("\"LETTER\""), std::string::npos) << refused.error();
    EXPECT_EQ(names_of(history.saved_instructions().value()), (std::vector<std::string>{"Essay", "Letter"}));

    // A new spelling of its own name is no clash.
    ASSERT_TRUE(history.rename_instructions(letter, "LETTER"));
    ASSERT_TRUE(history.rename_instructions(essay, "Long essay"));
    EXPECT_EQ(history.saved_instructions().value(),
              (std::vector<SavedInstructions>{{.id = letter, .name = "LETTER", .text = "L"},
                                              {.id = essay, .name = "Long essay", .text = "E"}}));

    // Removing frees the name. Renaming the removed id fails instead of bringing the entry back,
    // and saving under the name makes a new one.
    ASSERT_TRUE(history.remove_instructions(letter));
    EXPECT_FALSE(history.rename_instructions(letter, "Back"));
    ASSERT_TRUE(history.save_instructions("Letter", "again"));
    EXPECT_EQ(names_of(history.saved_instructions().value()), (std::vector<std::string>{"Letter", "Long essay"}));
}

}  // namespace
}  // namespace penwright
