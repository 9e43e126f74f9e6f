/*
 * Tests for loading and saving the window settings file: a language plus a window rectangle stored
 * as position and size. Loading falls back to en-US and the rectangle at 32,24 sized 1280 by 700
 * (stored as corners 32,24 and 1312,724), field by field where it can. Each failed read logs one
 * error naming the file. Files that are oversized, malformed or not regular files are refused, and
 * a refused file is moved aside as ".bad" or ".bad-2" before a new one is written. The controller
 * tests check that the stored rectangle is applied at start, that the last moved and resized
 * values are saved on closing, and that a failed save is logged without stopping the close.
 */
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "device/DeviceEnum.h"
#include "model/MainModel.h"
#include "model/MainViewController.h"
#include "model/WindowSettings.h"
#include "support/FakeMainView.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "views/IMainView.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// The settings path comes as a wide string, so every test converts it once here to reach it
// through std::filesystem.
fs::path settings_file()
{
    return app::path_from_wide(app::window_settings_path());
}

class WindowSettingsTest : public ::testing::Test {
protected:
    // Removing the file before and after each test gives every test the no-file case to start
    // from, so no run sees another test's leftovers.
    void SetUp() override { fs::remove(settings_file()); }
    void TearDown() override { fs::remove(settings_file()); }
    // Overwrites the existing file in place, in text mode, unlike put_anew.
    void put(const std::string& text) { std::ofstream(settings_file()) << text; }
    // A new file in its place (as an editor saves), with the text.
    void put_anew(const std::string& text)
    {
        // Writes beside the target and then renames it over the target. The result is a different
        // file with possibly identical bytes, which the controller test uses to show the loader
        // re-reads it.
        const fs::path other = fs::path(settings_file()).concat(".new");
        std::ofstream(other, std::ios::binary) << text;
        fs::rename(other, settings_file());
    }
};

// Corners rather than position and size, so each expectation reads as right equals left plus
// width, for example 10 plus 800 gives 810.
struct Rect {
    int left, top, right, bottom;
    bool operator==(const Rect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Flattens the two corner points so a whole rectangle can be compared in one expectation.
Rect rect_of(const app::WindowSettings& s)
{
    return {s.topLeft.x, s.topLeft.y, s.bottomRight.x, s.bottomRight.y};
}

} // namespace

TEST_F(WindowSettingsTest, NoFileGivesTheDefaultsSilently)
{
    quorel::test::LogCapture log;
    const app::WindowSettings s = app::load_window_settings();
    EXPECT_EQ(s.language, L"en-US");
    // Defaults: position 32,24 and size 1280 by 700 give corners 32,24 and 1312,724. A missing
    // file is the normal first run, so the log must stay empty.
    EXPECT_TRUE(rect_of(s) == (Rect{32, 24, 1312, 724}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(WindowSettingsTest, ReadsAndFallsBackPartially)
{
    // Each row gives a file's text, the language and rectangle expected from it, and how many
    // errors it should log. A bad rectangle keeps a good language, but text that does not parse
    // loses both.
    const struct {
        const char* name;
        std::string file;
        std::wstring language;
        Rect rect;
        int errors;
    } rows[] = {
        {"complete",
         R"({"language": "de-DE", "position-size": {"position": {"x": 10, "y": -20}, "size": {"x": 800, "y": 600}}})",
         L"de-DE",
         {10, -20, 810, 580},
         0},
        {"zero width",
         R"({"language": "ja-JP", "position-size": {"position": {"x": 5, "y": 6}, "size": {"x": 0, "y": 500}}})",
         L"ja-JP",
         {5, 6, 1029, 774},
         0},
        {"no position-size", R"({"language": "de-DE"})", L"de-DE", {32, 24, 1312, 724}, 1},
        {"size not a number",
         R"({"language": "de-DE", "position-size": {"position": {"x": 1, "y": 2}, "size": {"x": "wide", "y": 5}}})",
         L"de-DE",
         {32, 24, 1312, 724},
         1},
        {"not JSON", "{ this is not json", L"en-US", {32, 24, 1312, 724}, 1},
        {"root array", "[1, 2, 3]", L"en-US", {32, 24, 1312, 724}, 1},
        {"language wrong type", R"({"language": 7})", L"en-US", {32, 24, 1312, 724}, 1},
        {"empty file", "", L"en-US", {32, 24, 1312, 724}, 1},
    };
    // The same path is rewritten on every pass, so each row is read fresh and its log is captured
    // alone.
    for (const auto& row : rows) {
        put(row.file);
        quorel::test::LogCapture log;
        const app::WindowSettings s = app::load_window_settings();
        EXPECT_EQ(s.language, row.language) << row.name;
        EXPECT_TRUE(rect_of(s) == row.rect) << row.name;
        // A failure logs its reason and the file path in the same error. Both counts equal the
        // row's error count, so a failure is never logged without saying which file.
        EXPECT_EQ(log.count(spdlog::level::err, "Failed to load file. what(): "), row.errors) << row.name;
        EXPECT_EQ(
            log.count(spdlog::level::err, "(file '" + app::wide_to_utf8(app::window_settings_path()) + "')"),
            row.errors)
            << row.name;
    }
}

TEST_F(WindowSettingsTest, AbsurdNumbersFallBackToTheDefaultRectangle)
{
    // Builds a settings file with the four numbers spliced in as raw JSON text, so values beyond
    // int or double range reach the parser unchanged.
    auto file = [](const std::string& x, const std::string& y, const std::string& w, const std::string& h) {
        return R"({"language": "de-DE", "position-size": {"position": {"x": )" + x + R"(, "y": )" + y +
               R"(}, "size": {"x": )" + w + R"(, "y": )" + h + "}}}";
    };
    // key is text that the single error line must contain. It is the field at fault, or the
    // parser's error id for input nested too deep.
    const struct {
        const char* name;
        std::string file;
        const char* key;
    } rows[] = {
        {"position plus size past the int range", file("2147483000", "0", "1000", "600"),
         "\"position\"/\"x\""},
        {"huge float size", file("10", "10", "1e300", "600"), "\"size\"/\"x\""},
        {"huge negative float position", file("10", "-1e300", "800", "600"), "\"position\"/\"y\""},
        {"beyond 64 bits", file("10", "10", "800", "18446744073709551615"), "\"size\"/\"y\""},
        {"negative size", file("10", "10", "-800", "600"), "\"size\"/\"x\""},
        {"just past a million", file("1000001", "10", "800", "600"), "\"position\"/\"x\""},
        {"nested too deep", std::string(100000, '[') + std::string(100000, ']'), "parse_error.101"},
    };
    for (const auto& row : rows) {
        put(row.file);
        quorel::test::LogCapture log;
        const app::WindowSettings s = app::load_window_settings();
        // Any refused number discards the whole rectangle, not just the bad field.
        EXPECT_TRUE(rect_of(s) == (Rect{32, 24, 1312, 724})) << row.name;
        ASSERT_EQ(log.count(spdlog::level::err, "Failed to load file. what(): "), 1) << row.name;
        EXPECT_NE(log.texts(spdlog::level::err)[0].find(row.key), std::string::npos)
            << log.texts(spdlog::level::err)[0];
    }
    // The largest accepted values, fractions truncated.
    put(file("-1000000", "1000000", "1000000", "599.9"));
    const app::WindowSettings s = app::load_window_settings();
    EXPECT_EQ(s.language, L"de-DE");
    // Accepted numbers run from minus to plus one million, with fractions cut off. Left -1000000
    // plus width 1000000 gives right 0. Top 1000000 plus height 599.9, cut to 599, gives bottom
    // 1000599.
    EXPECT_TRUE(rect_of(s) == (Rect{-1000000, 1000000, 0, 1000599}));
}

TEST_F(WindowSettingsTest, WhatIsNoRegularFileIsRefusedAtOnceWithTheDefaults)
{
    const std::string valid =
        R"({"language": "de-DE", "position-size": {"position": {"x": 1, "y": 2}, "size": {"x": 300, "y": 200}}})";
    for (const auto& row : quorel::test::hostile_cases()) {
        SCOPED_TRACE(row.name);
        // Turns the settings path into the row's kind of file, with the valid text and the size
        // limit available to it. The valid content shows that the refusal comes from the kind of
        // file, not from what it holds.
        quorel::test::make_hostile(settings_file(), row, valid, app::kSettingsFileLimit);
        quorel::test::LogCapture log;
        app::WindowSettings s;
        // Fails the test if the load blocks on the file, for example a pipe with no writer.
        quorel::test::finishes_promptly([&] { s = app::load_window_settings(); }, {settings_file()});
        EXPECT_EQ(s.language, L"en-US");
        EXPECT_TRUE(rect_of(s) == (Rect{32, 24, 1312, 724}));
        EXPECT_EQ(log.count(spdlog::level::err, quorel::test::hostile_message(settings_file(), row)), 1)
            << (log.lines().empty() ? "" : log.lines()[0].text);
        // remove_all, because some cases leave a directory or other entry that plain remove would
        // not take away.
        fs::remove_all(settings_file());
    }
}

// A refused file stays as the user had it beside the new one, each refusal
// under a name of its own; one that was read is simply replaced.
TEST_F(WindowSettingsTest, ARefusedFileIsKeptAsideBeforeTheCloseWritesANewOne)
{
    const fs::path dir = settings_file().parent_path();
    // Clears kept copies from earlier runs, so the first refusal in this test lands on ".bad" and
    // not on a later number.
    const auto remove_kept = [&] {
        for (const char* suffix : {".bad", ".bad-2"})
            fs::remove(dir / ("window_settings.json" + std::string(suffix)));
    };
    remove_kept();
    const std::string valid =
        R"({"language": "de-DE", "position-size": {"position": {"x": 1, "y": 2}, "size": {"x": 300, "y": 200}}})";
    // Valid JSON made longer than the size limit, refused for its size alone.
    const std::string padded = valid + std::string(app::kSettingsFileLimit, ' ');
    const std::string broken = R"({"language": "de-DE", "position-size": )";

    // Two runs refuse two different files: the second goes to ".bad-2".
    for (const auto& [text, kept] :
         {std::pair{padded, "window_settings.json.bad"}, std::pair{broken, "window_settings.json.bad-2"}}) {
        SCOPED_TRACE(kept);
        put(text);
        EXPECT_EQ(app::load_window_settings().language, L"en-US");
        quorel::test::LogCapture log;
        // The write after a refusal first moves the refused file aside under the next free name,
        // then writes the new file. The second loop pass finds ".bad" taken and uses ".bad-2".
        app::write_window_settings(L"ja-JP", {1, 2}, {640, 480});
        std::ifstream in(dir / kept, std::ios::binary);
        // Compared as raw bytes, so the kept copy must be exactly what the user had, padding
        // included.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == text);
        EXPECT_EQ(app::load_window_settings().language, L"ja-JP");
        EXPECT_EQ(log.count(spdlog::level::warn, "is kept as '" + (dir / kept).string() + "'"), 1);
    }
    std::ifstream first(dir / "window_settings.json.bad", std::ios::binary);
    // The second refusal must not overwrite the first kept copy.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(first), {}) == padded) << "never replaced";

    // Read without a fault: replaced, nothing kept.
    remove_kept();
    put(valid);
    EXPECT_EQ(app::load_window_settings().language, L"de-DE");
    app::write_window_settings(L"en-US", {1, 2}, {640, 480});
    EXPECT_FALSE(fs::exists(dir / "window_settings.json.bad"));
    EXPECT_EQ(app::load_window_settings().language, L"en-US");
}

TEST_F(WindowSettingsTest, WrittenFileHasTheFixedLayout)
{
    app::write_window_settings(L"de-DE", {100, 200}, {640, 480});
    std::ifstream in(settings_file());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Four-space indents and no newline after the closing brace. Any change in spacing or key
    // order breaks this exact match.
    EXPECT_EQ(text, R"({
    "language": "de-DE",
    "position-size": {
        "position": {
            "x": 100,
            "y": 200
        },
        "size": {
            "x": 640,
            "y": 480
        }
    }
})");
    const app::WindowSettings s = app::load_window_settings();
    // Position 100,200 plus size 640 by 480 gives corners 740,680.
    EXPECT_TRUE(rect_of(s) == (Rect{100, 200, 740, 680}));
}

namespace {

using quorel::test::FakeMainView;

class ControllerTest : public WindowSettingsTest {
protected:
    void SetUp() override
    {
        WindowSettingsTest::SetUp();
        // Points the program's folders at the test binary's data folder, so the localization files
        // used by the controller can be found.
        const fs::path data = app::path_from_wide(app::get_application_directory()) / "data";
        app::set_application_folders(app::path_to_wide(data), L"");
        Localization::loadLanguage(L"en-US");
    }
    void TearDown() override
    {
        // The language is global state, and tests such as ChosenLanguageIsRememberedAtClose change
        // it. It is reset here so later tests start in en-US.
        Localization::loadLanguage(L"en-US");
        WindowSettingsTest::TearDown();
    }
};

} // namespace

TEST_F(ControllerTest, AppliesStoredGeometryAndSavesTheLastReportedOne)
{
    put(R"({"language": "en-US", "position-size": {"position": {"x": 30, "y": 40}, "size": {"x": 900, "y": 700}}})");
    auto view = std::make_shared<FakeMainView>();
    MainViewController controller(view, std::make_shared<app::MainModel>());
    EXPECT_EQ(view->title, L"Quorel 4.0");
    // The camera library is initialised and its failures throw from now on.
    EXPECT_TRUE(vsx::Error::libraryDefaultThrows());
    EXPECT_FALSE(vsx::DeviceEnum::enumDevices().empty());
    EXPECT_EQ(view->position, (kyrgx::Vec2<int>{30, 40}));
    EXPECT_EQ(view->size, (kyrgx::Vec2<int>{900, 700}));

    // Only the last reported move and resize count: 5,6 plus 1200 by 800 gives 1205,806, saved
    // when closing is raised.
    app::raise_event(view->moved, view.get(), kyrgx::Vec2<int>{5, 6});
    app::raise_event(view->resized, view.get(), kyrgx::Vec2<int>{1200, 800});
    app::raise_event(view->closing, view.get());

    const app::WindowSettings s = app::load_window_settings();
    EXPECT_EQ(s.language, L"en-US");
    EXPECT_TRUE(rect_of(s) == (Rect{5, 6, 1205, 806}));
}

// The start reads the file twice: the language before the window exists,
// the rectangle when the controller starts. A refused file is logged once,
// and still kept aside when the close writes a new one. Another file put in
// its place, even with the same bytes, is read anew.
TEST_F(ControllerTest, AFileRefusedAtStartIsLoggedOnceAndKeptAtClose)
{
    const fs::path dir = settings_file().parent_path();
    const std::string broken = R"({"language": "de-DE", "position-size": )";
    const std::string padded = R"({"language": "de-DE"})" + std::string(app::kSettingsFileLimit, ' ');
    for (const std::string& text : {broken, padded}) {
        SCOPED_TRACE(text.size());
        for (const char* suffix : {".bad", ".bad-2"})
            fs::remove(dir / ("window_settings.json" + std::string(suffix)));
        put(text);
        quorel::test::LogCapture log;
        app::ControllerServices services;
        // Settings read once before the window exists are handed to the controller, which then
        // uses them rather than reading again. So the refused file is logged once, not twice.
        services.windowSettings = app::load_window_settings();
        EXPECT_EQ(services.windowSettings->language, L"en-US");
        auto view = std::make_shared<FakeMainView>();
        MainViewController controller(view, std::make_shared<app::MainModel>(), services);
        // The padded row holds de-DE, but being oversized it is refused whole, giving en-US and
        // the default size of 1280 by 700.
        EXPECT_EQ(view->size, (kyrgx::Vec2<int>{1280, 700})) << "the default rectangle";
        EXPECT_EQ(log.count(spdlog::level::err, "Failed to load file. what(): "), 1);

        // The same bytes in a new file: read, and logged, again.
        put_anew(text);
        EXPECT_EQ(app::load_window_settings().language, L"en-US");
        // A replaced file is read and judged again even though its bytes match, which raises the
        // error count to two.
        EXPECT_EQ(log.count(spdlog::level::err, "Failed to load file. what(): "), 2);

        app::raise_event(view->closing, view.get());
        // The file refused at start is still moved aside when closing writes the new one.
        std::ifstream in(dir / "window_settings.json.bad", std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == text) << "kept byte for byte";
        EXPECT_EQ(app::load_window_settings().language, L"en-US");
        // The count stays at two: the file written on closing parses without error.
        EXPECT_EQ(log.count(spdlog::level::err, "Failed to load file. what(): "), 2)
            << "the new file is read";
    }
}

TEST_F(ControllerTest, ChosenLanguageIsRememberedAtClose)
{
    auto view = std::make_shared<FakeMainView>();
    MainViewController controller(view, std::make_shared<app::MainModel>());
    app::raise_event(view->languageSelected, view.get(), std::wstring(L"de-DE"));
    EXPECT_EQ(Localization::getLanguage(), L"de-DE");
    app::raise_event(view->closing, view.get());
    EXPECT_EQ(app::load_window_settings().language, L"de-DE");
}

TEST_F(ControllerTest, ASaveFailureIsLoggedAndCloseGoesOn)
{
    auto view = std::make_shared<FakeMainView>();
    MainViewController controller(view, std::make_shared<app::MainModel>());
    // A directory at the settings path makes the save fail. It is removed afterwards so TearDown's
    // plain remove does not meet a folder.
    fs::create_directories(settings_file()); // a folder where the file should be
    quorel::test::LogCapture log;
    EXPECT_NO_THROW(app::raise_event(view->closing, view.get()));
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to save file. what(): "), 1);
    fs::remove(settings_file());
}
