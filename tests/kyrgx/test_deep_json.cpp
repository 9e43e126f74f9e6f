// Every JSON reader of the shell and the toolkit refuses text nested deeper
// than app::kMaxJsonDepth with the error it gives for malformed text, instead
// of recursing over the nesting until the stack runs out.

#include "RecordingDriver.h"
#include "app/AppFolders.h"
#include "app/JsonText.h"
#include "app/Localization.h"
#include "app/ParameterContainer.h"
#include "app/Utf8.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/Resources.h"
#include "kyrgx/Style.h"
#include "kyrgx/UiRoot.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using quorel::test::data_folder;
using quorel::test::FakeSurface;
using quorel::test::LogCapture;
using quorel::test::RecordingDriver;

namespace {

// Far deeper than the stack allows any recursive walk of the JSON library.
constexpr int kHostileDepth = 300000;

// Concatenates depth copies of open, then inner, then depth copies of close, so nested(2, "[",
// "1", "]") gives "[[1]]".
std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close)
{
    std::string text;
    // Reserving the final size up front keeps the 300000-level strings from reallocating as they
    // grow.
    text.reserve(static_cast<size_t>(depth) * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// The depth counts brackets: deep_array(3) is "[[[1]]]", which is three levels of nesting.
std::string deep_array(int depth)
{
    return nested(depth, "[", "1", "]");
}

// A UI root over a resource folder holding the theme text and arial.ttf.
struct ThemeRoot {
    // The resource directory is set to the new folder before the UiRoot is built, and the tests
    // read themeLoaded right after construction.
    explicit ThemeRoot(const std::string& theme)
    {
        const fs::path dir = quorel::test::make_temp_dir("deep");
        for (const char* file : {"arial.ttf", "cursor.png"})
            fs::copy_file(data_folder() / file, dir / file);
        std::ofstream(dir / "windows10.json", std::ios::binary) << theme;
        kyrgx::set_resource_directory(app::path_to_wide(dir));
        graphics = std::make_shared<kyrgx::Graphics>(std::make_shared<RecordingDriver>(),
                                                     std::make_shared<FakeSurface>(100, 100));
        root = std::make_unique<kyrgx::UiRoot>(graphics.get());
    }
    // Members are destroyed in reverse order, so root goes before the graphics it was given a raw
    // pointer to.
    std::shared_ptr<kyrgx::Graphics> graphics;
    std::unique_ptr<kyrgx::UiRoot> root;
};

// The error a translation load raises, or "" when it loads.
std::string translation_error(const std::function<void()>& load)
{
    // Any std::exception counts, so the caller compares the what() text itself rather than the
    // exception type.
    try {
        load();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

TEST(DeepJson, EveryReaderRefusesHostileNestingWithItsUsualError)
{
    // Each level opens {"states": {"s": and closes with }}, so depth 1 gives {"states": {"s":
    // {}}}.
    const std::string deepStates = nested(kHostileDepth, R"({"states": {"s": )", "{}", "}}");
    struct Row {
        const char* reader;
        // Runs the reader on the text; returns the error it reported (log line or exception).
        std::function<std::string(const std::string&)> read;
        std::string text;
        std::string error;
    };
    // The start of the last error line logged.
    auto lastError = [](const LogCapture& logs, size_t length) {
        // Only error-level lines count, and only the last one; a length of npos keeps the whole
        // line.
        const auto errors = logs.texts(spdlog::level::err);
        return errors.empty() ? std::string() : errors.back().substr(0, length);
    };
    auto themeFile = [&](const std::string& text) {
        // The capture must exist before ThemeRoot, because the theme file is read while the root
        // is built.
        LogCapture logs;
        ThemeRoot theme(text);
        EXPECT_FALSE(theme.root->themeLoaded());
        return lastError(logs, std::string::npos);
    };
    const std::vector<Row> rows = {
        {"theme entry logged whole", themeFile,
         R"({"styles": {"s": {"padding": )" + deep_array(kHostileDepth) + "}}}",
         "Failed to load 'windows10.json' file"},
        {"theme states", themeFile, R"({"styles": {"s": )" + deepStates + "}}",
         "Failed to load 'windows10.json' file"},
        {"style text",
         [&](const std::string& text) {
             // The theme is built before the capture starts, so only errors from parseStyle are
             // recorded.
             ThemeRoot theme("{}");
             LogCapture logs;
             kyrgx::Style style;
             EXPECT_FALSE(theme.root->parseStyle(text, style));
             // 35 is the length of "Theme: a style is not a JSON object", so any detail after it
             // is cut off.
             return lastError(logs, 35);
         },
         deepStates, "Theme: a style is not a JSON object"},
        {"translation text",
         [](const std::string& text) {
             // 32 is the length of "[json.exception.parse_error.101]", so the parser's position
             // text is dropped.
             return translation_error([&] { Localization::loadFromText(text, L"xx-XX"); }).substr(0, 32);
         },
         R"({"Menu": )" + deep_array(kHostileDepth) + "}", "[json.exception.parse_error.101]"},
        {"translation file",
         [](const std::string& text) {
             const fs::path dir = quorel::test::make_temp_dir("lang");
             std::ofstream(dir / "xx-XX.json", std::ios::binary) << text;
             // The application folder is pointed at the directory holding xx-XX.json, so
             // loadLanguage reads the deep file from there.
             app::set_application_folders(app::path_to_wide(dir), L"");
             return translation_error([] { Localization::loadLanguage(L"xx-XX"); }).substr(0, 32);
         },
         R"({"Menu": )" + deep_array(kHostileDepth) + "}", "[json.exception.parse_error.101]"},
        {"parameter file",
         [&](const std::string& text) {
             helper::ParameterContainer store;
             store.addInt(L"x", 0, 10, 5);
             LogCapture logs;
             store.deserialize(text);
             // The value 7 in the text must not land; a refused file leaves the registered default
             // of 5.
             EXPECT_EQ(store.getInt(L"x"), 5);
             // 76 characters covers the logged prefix plus the 32-character parse error id.
             return lastError(logs, 76);
         },
         R"({"paramaters": {"x": {"value": 7, "more": )" + deep_array(kHostileDepth) + "}}}",
         "Failed to desialize paramater data. what(): [json.exception.parse_error.101]"},
    };
    for (const Row& row : rows) {
        // Names the row that failed in any assertion message from the loop.
        SCOPED_TRACE(row.reader);
        EXPECT_EQ(row.read(row.text), row.error);
    }
    // A translation lookup through a value that is no object raises the type
    // error without copying the value.
    Localization::loadFromText(R"({"Menu": )" + deep_array(app::kMaxJsonDepth - 1) + "}", L"xx-XX");
    // "Menu" holds an array, so indexing it with the string "Open" raises type error 305.
    EXPECT_EQ(translation_error([] { Localization::getStringOrThrow("Menu/Open"); }),
              "[json.exception.type_error.305] cannot use operator[] with a string argument with array");
}

TEST(DeepJson, TheBoundIsExactAndIgnoresBracketsInStrings)
{
    // Exactly kMaxJsonDepth levels sit at the bound and are accepted.
    EXPECT_NO_THROW(app::parse_json(deep_array(app::kMaxJsonDepth)));
    try {
        // The object adds a level, so the last bracket is one past the bound; the 6-byte prefix
        // {"a": explains the expected byte offset.
        app::parse_json(R"({"a": )" + deep_array(app::kMaxJsonDepth));
        FAIL() << "no exception";
    } catch (const nlohmann::json::parse_error& e) {
        EXPECT_EQ(e.id, 101);
        EXPECT_EQ(e.byte, static_cast<size_t>(app::kMaxJsonDepth) + 6) << "the first bracket too many";
    }
    // The string holds 1000 '[', an escaped quote and a '{', 1002 characters in all; none of them
    // may count as nesting.
    const std::string brackets = "\"" + std::string(1000, '[') + "\\\"{\"";
    EXPECT_EQ(app::parse_json(R"({"a": )" + brackets + "}")["a"].get<std::string>().size(), 1002u);
    // Text that is malformed but shallow still fails with the parser's own parse_error.
    EXPECT_THROW(app::parse_json("[[1]"), nlohmann::json::parse_error) << "malformed text is the parser's";
}

namespace {

// Counts the style itself plus every non-null state below it, recursively.
size_t count_styles(const kyrgx::Style& style)
{
    size_t n = 1;
    for (const auto& [name, state] : style.states)
        n += state ? count_styles(*state) : 0;
    return n;
}

} // namespace

TEST(DeepJson, NestedStatesCostOneStyleEachAndInheritTheLookOfTheirStyle)
{
    // Three states on each of three levels: 3 + 9 + 27 state objects.
    std::string level = R"({"skinColor": "0000ff"})";
    // Each pass wraps three copies of the previous level, so three passes give 3 + 9 + 27 states.
    for (int depth = 0; depth < 3; ++depth)
        level = R"({"padding": [-1, -1, 1, 1], "states": {"a": )" + level + R"(, "b": )" + level +
                R"(, "c": )" + level + "}}";
    ThemeRoot theme(R"({"styles": {"s": )" + level + "}}");
    ASSERT_TRUE(theme.root->themeLoaded());
    const auto s = theme.root->style("s");
    EXPECT_EQ(count_styles(*s), 1u + 3 + 9 + 27);
    const auto& c = s->states.at("c");
    // c is a first-level state and keeps the padding given at its own level.
    EXPECT_EQ(c->padding, (kyrgx::Quad{-1, -1, 1, 1}));
    EXPECT_EQ(c->states.size(), 3u) << "its own states only, not copies of its siblings";
    // c, then a, then b reaches the third level, which is the base text with skinColor 0000ff.
    EXPECT_EQ(c->states.at("a")->states.at("b")->skinColor, kyrgx::Color(0, 0, 255));
}
