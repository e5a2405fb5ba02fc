// settings.json: what it reads as, what is written back, and what happens to a
// file that cannot be used, with real files in a data folder of the test's own.
#include "app/service/settings_file.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/service/settings_store.hpp"
#include "test_environment.hpp"

namespace penwright::testing {
namespace {

namespace fs = std::filesystem;

// Checks the settings format from both sides. The SettingsFile tests hand JSON text straight to
// parse_settings and serialize_settings without touching the disk; the SettingsStore tests go
// through load_settings and save_settings, which find their file by way of XDG_CONFIG_HOME.
// Refused text shows as an empty optional from parse_settings, and as a notice or an error result
// from the store. serialize_settings can also be given the previous text of the file, from which
// it keeps member order, unknown members and unknown words, and a save relies on that to carry
// over what is already on disk.
const Settings DEFAULTS{};
// The first three members all differ from their defaults, so one that is skipped in reading or
// writing shows up in a comparison. The values are matched by position, here and in the other
// brace lists, so the order of the members in Settings matters to these tests.
const Settings ALL_CHANGED{TextFormat::AsWritten, LineBreaks::ShiftEnter, true};

// An unknown word and a missing member both give that member's default and leave the others as
// read. The last case begins with a UTF-8 byte order mark, as some editors write it, and must
// still parse.
TEST(SettingsFile, ReadsItsMembersAndTakesTheDefaultForWhatIsMissingOrUnknown) {
    const struct {
        const char* text;
        Settings expected;
    } cases[] = {
        {"{}", DEFAULTS},
        {R"({"text_format": "as_written", "line_breaks": "shift_enter", "review_first": true})", ALL_CHANGED},
        {R"({"text_format": "plain", "line_breaks": "enter", "review_first": false})", DEFAULTS},
        {R"({"line_breaks": "shift_enter"})", {TextFormat::Plain, LineBreaks::ShiftEnter, false}},
        // Words and members of a later version.
        {R"({"text_format": "rich", "line_breaks": "alt_enter", "theme": {"dark": true}})", DEFAULTS},
        {"\xEF\xBB\xBF {\"review_first\": true}\n", {TextFormat::Plain, LineBreaks::Enter, true}},
    };
    for (const auto& c : cases) {
        const std::optional<Settings> read = parse_settings(c.text);
        // An ASSERT, because it leaves the test before the next line would dereference an empty
        // optional.
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(*read, c.expected) << c.text;
    }
}

// Whether runs are kept and for how long; a span this version does not offer
// keeps at least as long as the file says.
TEST(SettingsFile, TheHistoryChoices) {
    // A span that is not offered goes up to the next one that is: 1 becomes 7 and 10 becomes 30.
    // Above the longest span, 365 becomes 0, which sets no limit and is also what a file without
    // the member gives.
    const struct {
        const char* text;
        bool keep_history;
        int keep_days;
    } cases[] = {
        {"{}", true, 0},
        {R"({"keep_history": false})", false, 0},
        {R"({"keep_history_days": 30})", true, 30},
        {R"({"keep_history_days": 7})", true, 7},
        {R"({"keep_history_days": 10})", true, 30},
        {R"({"keep_history_days": 1})", true, 7},
        {R"({"keep_history_days": 365})", true, 0},
        {R"({"keep_history_days": 0})", true, 0},
    };
    for (const auto& c : cases) {
        const std::optional<Settings> read = parse_settings(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->keep_history, c.keep_history) << c.text;
        EXPECT_EQ(read->keep_days, c.keep_days) << c.text;
    }
    // A wrong kind, a negative number or a fraction refuses the whole text, unlike a whole number
    // that is merely not on offer, which is rounded up.
    for (const char* text : {R"({"keep_history": "no"})", R"({"keep_history_days": -1})",
                             R"({"keep_history_days": 7.5})", R"({"keep_history_days": "30"})"}) {
        EXPECT_FALSE(parse_settings(text)) << text;
    }
    Settings chosen;
    // One search covers both members, since keep_history is also the beginning of
    // keep_history_days.
    EXPECT_EQ(serialize_settings(chosen).find("keep_history"), std::string::npos) << "defaults are not written";
    chosen.keep_history = false;
    // This has to be a span on offer: any other would be rounded when read back, and the round
    // trip below would not compare equal.
    chosen.keep_days = 90;
    EXPECT_EQ(parse_settings(serialize_settings(chosen)), chosen);
}

// How characters are sent: automatic unless the file says otherwise; a word of a
// later version reads as automatic and stays in the file.
TEST(SettingsFile, TheTypingMethod) {
    // Only a string can be an unknown word that falls back to automatic; the number tried after
    // this table refuses the text instead.
    const struct {
        const char* text;
        TypingMethodChoice method;
    } cases[] = {
        {"{}", TypingMethodChoice::Automatic},
        {R"({"typing_method": "automatic"})", TypingMethodChoice::Automatic},
        {R"({"typing_method": "characters"})", TypingMethodChoice::Characters},
        {R"({"typing_method": "keys"})", TypingMethodChoice::Keys},
        {R"({"typing_method": "scan_codes"})", TypingMethodChoice::Automatic},
    };
    for (const auto& c : cases) {
        const std::optional<Settings> read = parse_settings(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->typing_method, c.method) << c.text;
    }
    EXPECT_FALSE(parse_settings(R"({"typing_method": 2})"));
    Settings chosen;
    EXPECT_EQ(serialize_settings(chosen).find("typing_method"), std::string::npos) << "the default is not written";
    chosen.typing_method = TypingMethodChoice::Keys;
    EXPECT_NE(serialize_settings(chosen).find(R"("typing_method": "keys")"), std::string::npos);
    EXPECT_EQ(parse_settings(serialize_settings(chosen)), chosen);
    // The unknown word in the previous text reads as Automatic, the same as the choice held here,
    // so the writer sees no change and leaves the word alone.
    chosen.typing_method = TypingMethodChoice::Automatic;
    EXPECT_NE(serialize_settings(chosen, R"({"typing_method": "scan_codes"})").find("scan_codes"), std::string::npos)
        << "a later version's word stays while the choice is not changed";
}

// Covers text that is empty or blank, JSON whose top level is not an object, two objects in a row,
// an object cut off before its end, and known members of the wrong kind. The last two cases hold a
// lone byte that is not valid UTF-8 and a comment, which JSON does not have; both refuse the text
// although they concern members the program does not know.
TEST(SettingsFile, RefusesWhatIsNotAnObjectOrHoldsAChoiceOfAnotherKind) {
    for (const char* text :
         {"", "   ", "settings", "[1, 2]", "null", "\"plain\"", "{} {}", "{\"text_format\": \"plain\"",
          R"({"text_format": 1})", R"({"line_breaks": null})", R"({"review_first": "yes"})", R"({"review_first": 1})",
          "{\"theme\": \"caf\xE9\"}", "{\"a\": 1, // note\n}"}) {
        EXPECT_FALSE(parse_settings(text)) << text;
    }
}

TEST(SettingsFile, AFreshFileReadsAsAPersonWouldWriteIt) {
    // Compared as whole text, so the member order, the two-space indent and the final line break
    // are fixed too. These three members are written even at their defaults, unlike the history,
    // typing method and service members.
    EXPECT_EQ(serialize_settings(DEFAULTS),
              "{\n  \"text_format\": \"plain\",\n  \"line_breaks\": \"enter\",\n  \"review_first\": false\n}\n");
    EXPECT_EQ(
        serialize_settings(ALL_CHANGED),
        "{\n  \"text_format\": \"as_written\",\n  \"line_breaks\": \"shift_enter\",\n  \"review_first\": true\n}\n");
    // All eight combinations of the three choices must survive being written and read back.
    for (const TextFormat format : {TextFormat::Plain, TextFormat::AsWritten}) {
        for (const LineBreaks breaks : {LineBreaks::Enter, LineBreaks::ShiftEnter}) {
            for (const bool review : {false, true}) {
                const Settings settings{format, breaks, review};
                EXPECT_EQ(parse_settings(serialize_settings(settings)), settings);
            }
        }
    }
}

TEST(SettingsFile, MembersOfALaterVersionStayInTheirPlaces) {
    const std::string previous =
        R"({"window": {"x": 3, "y": [1, "two", null]}, "text_format": "as_written", "note": "caf)"
        "\u00E9\"}";
    // Members already in the previous text keep their order, so text_format stays between window
    // and note and only its value is considered. The two that were missing follow at the end.
    // Nested values are laid out again with the usual indent, and the accented letter is written
    // as itself, not as an escape.
    EXPECT_EQ(serialize_settings({TextFormat::AsWritten, LineBreaks::ShiftEnter, false}, previous),
              "{\n  \"window\": {\n    \"x\": 3,\n    \"y\": [\n      1,\n      \"two\",\n      null\n    ]\n  },\n"
              "  \"text_format\": \"as_written\",\n  \"note\": \"caf\u00E9\",\n  \"line_breaks\": \"shift_enter\",\n"
              "  \"review_first\": false\n}\n");
}

// A word this version does not know stands for the default until that choice changes.
TEST(SettingsFile, AWordOfALaterVersionStaysUntilItsChoiceChanges) {
    const std::string previous = R"({"text_format": "rich", "line_breaks": "alt_enter", "review_first": false})";
    // Both unknown words read as the defaults, and the defaults are what is being saved, so
    // neither counts as changed.
    const std::string kept = serialize_settings(DEFAULTS, previous);
    EXPECT_NE(kept.find("\"rich\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("\"alt_enter\""), std::string::npos) << kept;
    // Only the text format now differs from what the previous text reads as, so its word is
    // replaced while alt_enter stays.
    const std::string changed = serialize_settings({TextFormat::AsWritten, LineBreaks::Enter, false}, previous);
    EXPECT_NE(changed.find("\"text_format\": \"as_written\""), std::string::npos) << changed;
    EXPECT_NE(changed.find("\"alt_enter\""), std::string::npos) << changed;
    // A previous text that does not parse contributes nothing: the result is the same as for a
    // fresh file.
    EXPECT_EQ(serialize_settings(ALL_CHANGED, "not json"), serialize_settings(ALL_CHANGED));
}

// The first three choices stay at their defaults, so the tests below look at the service, its
// address and its model alone.
const Settings LOCAL_SERVICE{TextFormat::Plain,          LineBreaks::Enter,    false, ServiceKind::OpenAiCompatible,
                             "http://127.0.0.1:8080/v1", "qwen2.5-7b-instruct"};

// An expected nullopt stands for refused text. Members spelled out with their default values read
// the same as missing ones, and a model given without a service belongs to the default service.
TEST(SettingsFile, TheServiceItsAddressAndModel) {
    const struct {
        const char* text;
        std::optional<Settings> expected;
    } cases[] = {
        {R"({"service": "openai_compatible", "base_url": "http://127.0.0.1:8080/v1", "model": "qwen2.5-7b-instruct"})",
         LOCAL_SERVICE},
        {R"({"service": "anthropic", "base_url": "", "model": ""})", DEFAULTS},
        {R"({"model": "claude-sonnet-4-5"})", Settings{TextFormat::Plain, LineBreaks::Enter, false,
                                                       ServiceKind::AnthropicMessages, "", "claude-sonnet-4-5"}},
        // A service of a later version reads as the default one.
        {R"({"service": "gemini"})", DEFAULTS},
        {R"({"service": 2})", std::nullopt},
        {R"({"base_url": null})", std::nullopt},
        {R"({"model": ["a"]})", std::nullopt},
    };
    // Comparing optionals checks refusal and values at once, and needs no dereference that could
    // fail.
    for (const auto& c : cases) EXPECT_EQ(parse_settings(c.text), c.expected) << c.text;
}

// Only chosen members are written, the key never; a service of a later version stays
// until the choice changes.
TEST(SettingsFile, TheServiceMembersAreWrittenOnceChosen) {
    // The three service members come after the ones that are always written, in this fixed order.
    EXPECT_EQ(serialize_settings(LOCAL_SERVICE),
              "{\n  \"text_format\": \"plain\",\n  \"line_breaks\": \"enter\",\n  \"review_first\": false,\n"
              "  \"service\": \"openai_compatible\",\n  \"base_url\": \"http://127.0.0.1:8080/v1\",\n"
              "  \"model\": \"qwen2.5-7b-instruct\"\n}\n");
    EXPECT_EQ(parse_settings(serialize_settings(LOCAL_SERVICE)), LOCAL_SERVICE);
    // Back to the defaults: the members stay, with the default values.
    const std::string back = serialize_settings(DEFAULTS, serialize_settings(LOCAL_SERVICE));
    // Members at their default are not added to a file, but ones already there have to be updated:
    // leaving openai_compatible in place would bring the old service back at the next read.
    EXPECT_NE(back.find("\"service\": \"anthropic\""), std::string::npos) << back;
    EXPECT_NE(back.find("\"base_url\": \"\""), std::string::npos) << back;
    EXPECT_EQ(parse_settings(back), DEFAULTS);

    const std::string later = R"({"service": "gemini", "api_key": "kept as found"})";
    // An unknown service reads as the default one, so saving the defaults changes nothing and
    // keeps the word; saving another service replaces it.
    EXPECT_NE(serialize_settings(DEFAULTS, later).find("\"gemini\""), std::string::npos);
    EXPECT_NE(serialize_settings(LOCAL_SERVICE, later).find("\"openai_compatible\""), std::string::npos);
}

// The address and model of the services not in use, kept for when the user goes
// back to one; a service of a later version keeps its entry.
TEST(SettingsFile, TheOtherServicesChoicesAreKept) {
    Settings settings = LOCAL_SERVICE;
    // The entry belongs to a service other than the one in use, whose own address and model stay
    // in the top-level members.
    settings.remembered[ServiceKind::AnthropicMessages] = {"", "claude-opus-4-1"};
    const std::string text = serialize_settings(settings);
    EXPECT_NE(text.find("\"service_choices\": {\n    \"anthropic\": {\n      \"base_url\": \"\",\n"
                        "      \"model\": \"claude-opus-4-1\"\n    }\n  }"),
              std::string::npos)
        << text;
    EXPECT_EQ(parse_settings(text), settings);

    const std::string later =
        R"({"service_choices": {"gemini": {"model": "g-1", "region": "eu"}, "anthropic": {"model": "old"}}})";
    // The two entries are treated differently: gemini is unknown and is carried over whole, while
    // anthropic is known and takes its model from the settings, so the old one goes. Reading the
    // result ignores the gemini entry, which is why it still equals the settings.
    const std::string written = serialize_settings(settings, later);
    EXPECT_NE(written.find("\"region\": \"eu\""), std::string::npos) << written;
    EXPECT_EQ(written.find("\"old\""), std::string::npos) << written;
    EXPECT_EQ(parse_settings(written), settings);
    // None remembered: the member goes, but for what a later version keeps there.
    EXPECT_EQ(serialize_settings(LOCAL_SERVICE, text).find("service_choices"), std::string::npos);

    // A wrong kind is refused at each of the three levels: the member itself, one service's entry,
    // and a value within that entry.
    for (const char* wrong : {R"({"service_choices": []})", R"({"service_choices": {"anthropic": "x"}})",
                              R"({"service_choices": {"anthropic": {"model": 1}}})"}) {
        EXPECT_FALSE(parse_settings(wrong)) << wrong;
    }
}

// The store, in a data folder of the test's own.
class SettingsStore : public ::testing::Test {
protected:
    // Has to be declared before xdg, whose initialiser asks it for its path; members are built in
    // the order of their declaration.
    ScratchFolder temp;
    ScopedEnv xdg{"XDG_CONFIG_HOME", temp.path().string()};
    fs::path folder() const { return temp.path() / "Penwright"; }
    fs::path file() const { return folder() / "settings.json"; }
    // Puts text in place without going through the store. The folder is created first because a
    // fresh data folder does not exist yet, binary mode keeps the bytes as given, and the unnamed
    // stream closes at the end of its statement, so the file is complete on return.
    void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
};

// A missing file is the normal first start, not a fault: no notice is given, and loading alone
// must not create the file.
TEST_F(SettingsStore, WithoutAFileTheDefaultsComeQuietlyAndNothingIsWritten) {
    const LoadedSettings loaded = load_settings();
    EXPECT_EQ(loaded.settings, DEFAULTS);
    EXPECT_FALSE(loaded.notice);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsStore, WhatIsSavedComesBackAtTheNextStart) {
    ASSERT_TRUE(save_settings(ALL_CHANGED));
    // With no earlier file there is nothing to carry over, so the bytes equal those written
    // without a previous text.
    EXPECT_EQ(read_bytes(file()), serialize_settings(ALL_CHANGED));
    EXPECT_EQ(load_settings().settings, ALL_CHANGED);
    ASSERT_TRUE(save_settings(DEFAULTS));
    EXPECT_EQ(load_settings().settings, DEFAULTS);
    // After two saves, the second over an existing file, settings.json must be the only entry: no
    // temporary file and no copy set aside.
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_EQ(entry.path().filename(), "settings.json") << "left behind";
    }
}

TEST_F(SettingsStore, ASaveKeepsWhatALaterVersionWrote) {
    write(file(), R"({"theme": "dark", "line_breaks": "shift_enter"})");
    // The save takes the file on disk as its previous text: theme and line_breaks keep their
    // places and the two missing members are added after them.
    ASSERT_TRUE(save_settings({TextFormat::AsWritten, LineBreaks::ShiftEnter, false}));
    EXPECT_EQ(read_bytes(file()),
              "{\n  \"theme\": \"dark\",\n  \"line_breaks\": \"shift_enter\",\n"
              "  \"text_format\": \"as_written\",\n  \"review_first\": false\n}\n");
}

// Nothing of an unusable file is lost: it is renamed, never deleted or written over.
TEST_F(SettingsStore, AnUnusableFileIsKeptAsideOnceAndTheDefaultsAreUsed) {
    const fs::path first = folder() / "settings.unreadable.json";
    const fs::path second = folder() / "settings.unreadable-2.json";
    // Cut off before its closing brace, so it does not parse.
    write(file(), "{\"text_format\": \"as_written\",");
    LoadedSettings loaded = load_settings();
    EXPECT_EQ(loaded.settings, DEFAULTS);
    ASSERT_TRUE(loaded.notice);
    EXPECT_NE(loaded.notice->find(first.string()), std::string::npos) << *loaded.notice;
    // The rename leaves nothing under the usual name, so the second load below is like a first
    // start and has nothing to report.
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(read_bytes(first), "{\"text_format\": \"as_written\",");
    EXPECT_FALSE(load_settings().notice) << "said once";

    // This one is valid JSON with a member of the wrong kind, and is set aside just the same. The
    // first name is already taken, so it gets the numbered one, and the earlier file must keep its
    // bytes.
    write(file(), R"({"review_first": "yes"})");
    loaded = load_settings();
    ASSERT_TRUE(loaded.notice);
    EXPECT_NE(loaded.notice->find(second.string()), std::string::npos) << *loaded.notice;
    EXPECT_EQ(read_bytes(first), "{\"text_format\": \"as_written\",");
    EXPECT_EQ(read_bytes(second), R"({"review_first": "yes"})");
}

// Saving without loading first must protect the file as well. The text is valid JSON but not an
// object, so there are no members to carry over, and it has to be moved before the new settings
// take its name.
TEST_F(SettingsStore, ASaveOverAnUnusableFileKeepsItAsideFirst) {
    write(file(), "[\"made by hand\"]");
    ASSERT_TRUE(save_settings(ALL_CHANGED));
    EXPECT_EQ(read_bytes(folder() / "settings.unreadable.json"), "[\"made by hand\"]");
    EXPECT_EQ(load_settings().settings, ALL_CHANGED);
}

TEST_F(SettingsStore, AFileThatCannotBeReadOrWrittenIsReportedAndLeftAlone) {
    // A folder in the file's place fails every read and write, also for root.
    fs::create_directories(file() / "in-the-way");
    // A failed read differs from unusable content: nothing is known about what is there, so it is
    // reported but not renamed.
    const LoadedSettings loaded = load_settings();
    EXPECT_EQ(loaded.settings, DEFAULTS);
    ASSERT_TRUE(loaded.notice);
    EXPECT_NE(loaded.notice->find("could not be read"), std::string::npos) << *loaded.notice;
    const IoResult saved = save_settings(ALL_CHANGED);
    // An ASSERT, since the error may only be asked for when the save has failed.
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().text().find("(os error "), std::string::npos) << saved.error().text();
    EXPECT_TRUE(fs::exists(file() / "in-the-way"));
}

}  // namespace
}  // namespace penwright::testing
