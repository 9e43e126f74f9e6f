/*
 * Checks the localization table: which file in the data folder loadLanguage picks for a language
 * code, what a failed load leaves behind, how getString walks a slash-separated key and falls back
 * to the key itself with an error line, and how ShownError texts read translated for the user and
 * in English in the log. Localization is reached only through static calls, so its table outlives
 * a test. Each fixture test therefore gets a fresh temporary data folder, registered as the
 * application folder, and an empty en-US table. The Languages tests use the data folder the build
 * ships instead.
 */
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using quorel::test::make_temp_dir;

namespace {

// Holds a text, an empty text, a nested object, a number and a message with a {} placeholder, so
// lookups can walk into each JSON type and show that a placeholder comes back untouched.
const char* kTable = R"({"Menu": {"Items": {"Start": "Start", "Empty": ""}, "Count": 3},
                         "Messages": {"DeviceLost": "Kamera {} verloren"}})";

// A data folder of its own, recorded as the program's data folder for the test.
class LocalizationTest : public ::testing::Test {
protected:
    // The order matters. The folder is registered before the table is reset, so any loadLanguage
    // in the test lists this folder. Loading "{}" drops whatever strings an earlier test left in
    // the shared table.
    void SetUp() override
    {
        dir_ = make_temp_dir("data");
        app::set_application_folders(app::path_to_wide(dir_), L"");
        Localization::loadFromText("{}", L"en-US");
    }

    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before a later load reads it.
    void put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    fs::path dir_;
};

} // namespace

// Only de-DE.json has de-DE in its stem. windows10.json and en-US.json sit beside it to show that
// other .json files are passed over.
TEST_F(LocalizationTest, LoadsTheFileWhoseStemContainsTheCode)
{
    put("windows10.json", R"({"Theme": 1})");
    put("de-DE.json", R"({"Menu": {"Tab": "Ger\u00e4t"}})");
    put("en-US.json", R"({"Menu": {"Tab": "Device"}})");

    Localization::loadLanguage(L"de-DE");
    EXPECT_EQ(Localization::getLanguage(), L"de-DE");
    EXPECT_EQ(Localization::getString("Menu/Tab"), L"Ger\u00e4t");

    Localization::loadLanguage(L"fr-FR"); // no file: nothing changes
    EXPECT_EQ(Localization::getLanguage(), L"de-DE");
    EXPECT_EQ(Localization::getString("Menu/Tab"), L"Ger\u00e4t");
}

TEST_F(LocalizationTest, MatchingRules)
{
    put("b-en-US.json", R"({"which": "b"})");
    put("a-en-US.JSON", R"({"which": "upper-case extension"})");
    put("c-en-US.json.bak", R"({"which": "backup"})");
    put("en-US", R"({"which": "no extension"})");

    Localization::loadLanguage(L"en-US");
    EXPECT_EQ(Localization::getString("which"), L"b");

    put("a.json", R"({"which": "a"})");
    Localization::loadLanguage(L""); // an empty code matches the first .json by name
    EXPECT_EQ(Localization::getString("which"), L"a");
    // The empty code is recorded as the language even though a file was loaded for it.
    EXPECT_EQ(Localization::getLanguage(), L"");

    // EN-us matches neither file, so the table loaded for the empty code stays.
    Localization::loadLanguage(L"EN-us"); // case matters
    EXPECT_EQ(Localization::getString("which"), L"a");
}

// The parse_error from a broken file leaves loadLanguage, yet the language and strings of the
// earlier load stay. Parsing therefore has to finish before the table is replaced.
TEST_F(LocalizationTest, MalformedFileThrowsAndKeepsTheTable)
{
    put("de-DE.json", R"({"Menu": {"Tab": "Ger\u00e4t"}})");
    put("ja-JP.json", R"({"Menu": )");
    Localization::loadLanguage(L"de-DE");
    EXPECT_THROW(Localization::loadLanguage(L"ja-JP"), nlohmann::json::parse_error);
    EXPECT_EQ(Localization::getLanguage(), L"de-DE");
    EXPECT_EQ(Localization::getString("Menu/Tab"), L"Ger\u00e4t");
}

// A data folder that does not exist makes the listing throw filesystem_error, unlike a language
// with no file, which changes nothing.
TEST_F(LocalizationTest, MissingFolderThrows)
{
    app::set_application_folders(app::path_to_wide(dir_ / "absent"), L"");
    EXPECT_THROW(Localization::loadLanguage(L"en-US"), fs::filesystem_error);
}

// Each row also says whether its lookup logs an error, and the running count is checked after
// every row, so a row that logs twice or not at all fails at that row. An empty key gives an empty
// text with no error line, while every failed walk gives back the key as it was passed.
TEST_F(LocalizationTest, KeyLookup)
{
    Localization::loadFromText(kTable, L"de-DE");
    // The capture starts after loadFromText, so only the lookups are counted.
    quorel::test::LogCapture log;
    const struct {
        std::string key;
        std::wstring expected;
        bool logged;
    } rows[] = {
        {"Menu/Items/Start", L"Start", false},
        {"Menu/Items/Start/", L"Start", false}, // a trailing '/' adds no piece
        {"Menu/Items/Empty", L"", false},
        {"Messages/DeviceLost", L"Kamera {} verloren", false},
        {"", L"", false},
        {"Menu/Items", L"Menu/Items", true},         // an object, not a text
        {"Menu/Missing", L"Menu/Missing", true},     // null
        {"Nowhere/At/All", L"Nowhere/At/All", true}, // null read as an empty object on the way
        {"Menu/Items/Start/Deeper", L"Menu/Items/Start/Deeper", true}, // through a string
        {"Menu/Count/x", L"Menu/Count/x", true},                       // through a number
        {"/Menu/Items/Start", L"/Menu/Items/Start", true},             // an empty first piece
        {"Menu//Items", L"Menu//Items", true},
    };
    int expectedErrors = 0;
    for (const auto& row : rows) {
        EXPECT_EQ(Localization::getString(row.key), row.expected) << row.key;
        expectedErrors += row.logged ? 1 : 0;
        EXPECT_EQ(log.count(spdlog::level::err, "Localization::getString failed: "), expectedErrors)
            << row.key;
    }
}

// The error line carries nlohmann's exception text after the fixed prefix. Indexing into a string
// raises the operator[] type error, and reading an object as text raises the type-must-be-string
// error. getStringOrThrow lets the type_error out instead of logging it, and a missing key ends at
// null, which also throws type_error.
TEST_F(LocalizationTest, ErrorTextsAndThrowingLookup)
{
    Localization::loadFromText(kTable, L"de-DE");
    quorel::test::LogCapture log;
    Localization::getString("Menu/Items/Start/Deeper");
    EXPECT_EQ(log.count(spdlog::level::err, "cannot use operator[] with a string argument with string"), 1);
    Localization::getString("Menu/Items");
    EXPECT_EQ(log.count(spdlog::level::err, "type must be string, but is object"), 1);

    EXPECT_EQ(Localization::getStringOrThrow("Menu/Items/Start"), L"Start");
    EXPECT_THROW(Localization::getStringOrThrow("Menu/Missing"), nlohmann::json::type_error);
}

// A failure of the program's own reads in the user's language in a box and in
// English in the log; a language file without its key still tells the user.
TEST_F(LocalizationTest, OwnFailuresReadInTheLanguageAndLogInEnglish)
{
    Localization::loadFromText(R"({"Messages": {"Gone": "Ordner \u201e{0}\u201c fehlt: {1}"}})", L"de-DE");
    // The key picks the translated pattern and the English text is the fallback. what() gives the
    // English text filled with the values, and shown_text gives the translated one filled with the
    // same values.
    const app::ShownError gone("Messages/Gone", "The folder '{0}' is gone: {1}", {"/mnt/{1}", "weg"});
    EXPECT_STREQ(gone.what(), "The folder '/mnt/{1}' is gone: weg") << "a value is never searched for tokens";
    EXPECT_EQ(app::wide_to_utf8(app::shown_text(gone)), "Ordner \u201e/mnt/{1}\u201c fehlt: weg");

    // With no translation for the key, shown_text falls back to the English pattern. A plain
    // runtime_error is shown as its what() text.
    const app::ShownError untranslated("Messages/Missing", "Nothing here {0}", {"yet"});
    EXPECT_EQ(app::shown_text(untranslated), L"Nothing here yet");
    EXPECT_EQ(app::shown_text(std::runtime_error("No such file or directory")), L"No such file or directory");
}

TEST_F(LocalizationTest, LookupDoesNotAddMembers)
{
    Localization::loadFromText(kTable, L"de-DE");
    // After a lookup that walks through three missing pieces, the table is unchanged, as the null
    // read of Added on the next line shows.
    Localization::getString("Added/By/Lookup");
    EXPECT_THROW(Localization::getStringOrThrow("Added"), nlohmann::json::type_error); // still null
}

// languages() yields pairs of display name and code in display-name order. Copying them into a
// vector lets the whole list be compared at once.
TEST(Languages, TheFiveLanguagesInDisplayNameOrder)
{
    std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"Chinese Traditional", L"en-TW"},
        {L"English", L"en-US"},
        {L"German", L"de-DE"},
        {L"Japanese", L"ja-JP"},
        {L"Korean", L"en-KR"},
    };
    std::vector<std::pair<std::wstring, std::wstring>> actual(Localization::languages().begin(),
                                                              Localization::languages().end());
    EXPECT_EQ(actual, expected);
}

// Every shipped language file must hold every key of en-US.json. The keys are collected as
// slash-joined paths down to each value that is not an object, the same form getString takes.
TEST(Languages, ShippedFilesLoadAndCoverEveryEnglishKey)
{
    // The data folder the build copies beside the test binaries.
    const fs::path data = app::path_from_wide(app::get_application_directory()) / "data";
    app::set_application_folders(app::path_to_wide(data), L"");

    std::vector<std::string> keys;
    // collect is a std::function so that the lambda can call itself for nested objects.
    std::function<void(const nlohmann::json&, const std::string&)> collect = [&](const nlohmann::json& j,
                                                                                 const std::string& prefix) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            // A top-level key gets no prefix and so no leading slash, which getString would refuse
            // as an empty first piece.
            const std::string key = prefix.empty() ? it.key() : prefix + "/" + it.key();
            if (it->is_object())
                collect(*it, key);
            else
                keys.push_back(key);
        }
    };
    std::ifstream in(data / "en-US.json");
    collect(nlohmann::json::parse(in), "");
    // Keeps the loop below from passing with nothing checked if the English file held no keys.
    ASSERT_FALSE(keys.empty());

    for (const auto& [name, code] : Localization::languages()) {
        Localization::loadLanguage(code);
        // A code without its file would leave the previous language's table loaded and the key
        // checks would test that one, so the test stops here instead.
        ASSERT_EQ(Localization::getLanguage(), code) << app::wide_to_utf8(name);
        for (const std::string& key : keys)
            EXPECT_NO_THROW(Localization::getStringOrThrow(key))
                << app::wide_to_utf8(code) << " lacks " << key;
    }
}
