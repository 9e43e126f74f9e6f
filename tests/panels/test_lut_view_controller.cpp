// The LUT controller: the register block, the tables of the GigE camera and of
// a camera without LUTSelector, curve edits written and read back, the curve
// file per camera (good, partial and broken), reset, camera switches, and the
// camera's own changes reaching the view on the GUI thread.

#include "PanelControllers.h"
#include "app/JsonText.h"
#include "app/RefusedFile.h"
#include "app/TextFile.h"
#include "panels/LutViewController.h"
#include "support/HostileFiles.h"
#include "support/RefusedNotices.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <thread>

using namespace quorel::test;
using app::LutData;
using Points = std::vector<kyrgx::Vec2<float>>;

namespace {

// A LUT dock that records what it is told. It has no lock on purpose: a call
// from another thread than the test's is a failure here and a data race for
// ThreadSanitizer.
class FakeLutView : public app::ILutView {
public:
    // Each call overwrites the selector list, current selector and table data, so these fields
    // hold the last full refresh only; tests count "setData" in calls to tell whether a refresh
    // happened at all.
    void setData(std::vector<std::wstring> selectors_, std::wstring current_, LutData data_) override
    {
        note("setData");
        selectors = std::move(selectors_);
        current = std::move(current_);
        data = std::move(data_);
    }
    // Only the call is recorded and the selector string is thrown away, so tests check the chosen
    // table through current or the camera's LUTSelector instead.
    void setSelector(const std::string&) override { note("setSelector"); }
    // Raw values and indexes are appended rather than replaced, so a test can look for a value
    // anywhere in the history, as the tick test does with std::find.
    void setRawValue(int64_t value) override
    {
        note("setRawValue");
        rawValues.push_back(value);
    }
    void setRawIndex(int64_t index) override
    {
        note("setRawIndex");
        rawIndexes.push_back(index);
    }
    // Kept as a history too; the tick test clears it first so that back() is the camera's change
    // and not one from the constructor.
    void setLutEnabled(bool enabled) override
    {
        note("setLutEnabled");
        lutEnabled.push_back(enabled);
    }
    // Always returns nothing, so a test passes only if the controller gets its values some other
    // way; the reset test expects this never to be called.
    std::vector<int64_t> computeLutValues(Points, const std::string&) override
    {
        note("computeLutValues");
        return {};
    }
    // Only the latest state is kept and it starts false, so an expected true shows the controller
    // enabled the view itself.
    void setViewEnabled(bool enabled) override
    {
        note("setViewEnabled");
        viewEnabled = enabled;
    }

    // Counts the entries in calls that equal op; tests take a count before an action and compare
    // after it.
    int count(const std::string& op) const
    {
        return static_cast<int>(std::count(calls.begin(), calls.end(), op));
    }

    // Every notification by name, in the order it came.
    std::vector<std::string> calls;
    std::vector<std::wstring> selectors;
    std::wstring current;
    LutData data;
    std::vector<int64_t> rawValues;
    std::vector<int64_t> rawIndexes;
    std::vector<bool> lutEnabled;
    bool viewEnabled = false;
    // The thread that built the fake; the refused-file test sets it to the guard's thread for
    // construction and back to the test thread afterwards.
    std::thread::id owner = std::this_thread::get_id();

private:
    // The thread check does not stop the call being recorded, so the counts stay meaningful after
    // a wrong-thread failure.
    void note(const char* op)
    {
        EXPECT_EQ(std::this_thread::get_id(), owner) << op << " off the GUI thread";
        calls.emplace_back(op);
    }
};

// A straight two-point curve from (0,0) to the table's maxima, the curve expected for a table
// whose minimums are zero and that has no saved points.
Points identity(float indexMax, float valueMax)
{
    return {{0.0f, 0.0f}, {indexMax, valueMax}};
}

// Reads through the app's own text reader and wide-path conversion; parse throws on text that is
// not JSON, which fails the test.
nlohmann::json read_json(const std::filesystem::path& path)
{
    return nlohmann::json::parse(app::read_text_file(app::path_to_wide(path)));
}

class LutController : public PanelControllerTest {
protected:
    // The per-camera curve file in the settings folder, e.g. stem "cam" gives
    // "cam_lutViewData.json".
    std::filesystem::path curveFile(const char* stem) const
    {
        return settingsFolder() / (std::string(stem) + "_lutViewData.json");
    }
    // Binary mode keeps the text byte for byte, which the broken-file test relies on when it
    // compares the kept copy with it.
    void writeCurveFile(const char* stem, const std::string& text) const
    {
        std::ofstream(curveFile(stem), std::ios::binary) << text;
    }
    // The view's curve edit of the current table.
    void editCurve(const Points& points, const std::vector<int64_t>& values)
    {
        // Fires curveChanged with the view as sender, as if the dock had emitted it after the user
        // moved the curve.
        raise_event(view.curveChanged, &view, points, values);
    }

    // Built on the test thread, so its owner is the test thread unless a test changes it.
    FakeLutView view;
};

} // namespace

TEST(LutRegisterBlock, PacksEachValueIntoItsEntryWithinTheRegister)
{
    // One packing case: the values, the register size and entry count, and the only bytes expected
    // to differ from zero.
    struct Case {
        const char* name;
        std::vector<int64_t> values;
        int64_t size, entries;
        std::vector<std::pair<size_t, uint8_t>> bytes; // the bytes that are not zero
    };
    // 256 entries in 512 bytes give 2-byte entries; 700 is 0x2BC, so index 3 starts at byte 6 and
    // holds 0xBC, then 0x02, low byte first.
    std::vector<int64_t> seven_hundred(256, 0);
    seven_hundred[3] = 700;
    // 1024 entries in 1024 bytes give 1-byte entries, so 0x1FF at index 5 leaves only 0xFF in byte
    // 5.
    std::vector<int64_t> low_byte(1024, 0);
    low_byte[5] = 0x1FF;
    // Index 255 takes bytes 510 and 511, the last of the register; index 256 would start at byte
    // 512, past the end.
    std::vector<int64_t> too_many(300, 0);
    too_many[255] = 0x0102;
    too_many[256] = 0x0304; // no entry 256: dropped
    // In the 770-byte case 770 / 256 gives 3-byte entries using 768 bytes; the two remaining bytes
    // stay zero, and -1 fills its three bytes with 0xFF.
    const std::vector<Case> cases = {
        {"2-byte entries, 700 at index 3", seven_hundred, 512, 256, {{6, 0xBC}, {7, 0x02}}},
        {"1-byte entries keep the low byte", low_byte, 1024, 1024, {{5, 0xFF}}},
        {"fewer values leave zeros", {1, 2, 3}, 512, 256, {{0, 1}, {2, 2}, {4, 3}}},
        {"more values than entries stay within the register", too_many, 512, 256, {{510, 0x02}, {511, 0x01}}},
        {"3-byte entries leave the remainder zero, negative values in two's complement",
         {-1},
         770,
         256,
         {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}}},
    };
    // The expected block starts all zero and only the listed bytes are set, so any stray non-zero
    // byte fails the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> block = app::lut_register_block(c.values, c.size, c.entries);
        // The block is always as long as the register, whatever the number of values.
        ASSERT_EQ(block.size(), static_cast<size_t>(c.size));
        std::vector<uint8_t> expected(block.size(), 0);
        for (const auto& [at, byte] : c.bytes)
            expected[at] = byte;
        EXPECT_EQ(block, expected);
    }

    // Entries of 0 or more than 8 bytes, or no entries: nothing to write.
    for (const auto& [size, entries] :
         {std::pair<int64_t, int64_t>{100, 256}, {4096, 256}, {512, 0}, {512, -3}})
        EXPECT_THROW(app::lut_register_block({1, 2}, size, entries), std::invalid_argument)
            << size << "/" << entries;
}

// One value per index from indexMin to indexMax, rising linearly from valueMin to valueMax and
// rounded to the nearest integer.
TEST(LutIdentity, RisesEvenlyOverEachTablesOwnRanges)
{
    LutData red;
    red.indexMax = 255;
    red.valueMax = 4095;
    const std::vector<int64_t> r = app::identity_lut_values(red);
    ASSERT_EQ(r.size(), 256u);
    EXPECT_EQ(r[0], 0);
    // 48.2 becomes 48, and below 0.997 becomes 1, so the result is rounded to the nearest integer
    // and not cut toward zero.
    EXPECT_EQ(r[3], 48); // 3 * 4095 / 255 = 48.2
    EXPECT_EQ(r[255], 4095);

    LutData blue;
    blue.indexMax = 1023;
    blue.valueMax = 255;
    const std::vector<int64_t> b = app::identity_lut_values(blue);
    ASSERT_EQ(b.size(), 1024u);
    // 2 * 255 / 1023 = 0.498 rounds down to 0.
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[4], 1); // 4 * 255 / 1023 = 0.997
    EXPECT_EQ(b[1023], 255);

    LutData offset;
    offset.indexMin = 10;
    offset.indexMax = 12;
    offset.valueMin = 100;
    offset.valueMax = 200;
    // Indexes 10, 11 and 12 give three values, from 100 through 150 to 200; the count is indexMax
    // - indexMin + 1.
    EXPECT_EQ(app::identity_lut_values(offset), (std::vector<int64_t>{100, 150, 200}));
    // The identity curve is just its two corner points, (indexMin, valueMin) and (indexMax,
    // valueMax).
    EXPECT_EQ(app::identity_lut_points(offset), (Points{{10.0f, 100.0f}, {12.0f, 200.0f}}));

    // A minimum above the maximum leaves no range and throws, rather than giving an empty table.
    LutData inverted;
    inverted.indexMin = 5;
    inverted.indexMax = 4;
    EXPECT_THROW(app::identity_lut_values(inverted), std::invalid_argument);
}

TEST_F(LutController, WithoutACurveFileEveryTableIsIdentityAndNothingIsWritten)
{
    open(kGigeName);
    // Red's bytes are taken before the controller exists, to show that reading the tables writes
    // nothing to them.
    const vsx::PropertyMap map = cameraMap();
    const std::vector<uint8_t> red = tableBytes(map, "Red");
    // Started before construction so any error logged while the tables are read is counted.
    LogCapture log;
    auto controller = std::make_shared<app::LutViewController>(view, *model);

    // The GigE camera offers three tables in this order, and the first is current.
    EXPECT_EQ(view.selectors, (std::vector<std::wstring>{L"Red", L"Green", L"Blue"}));
    EXPECT_EQ(view.current, L"Red");
    EXPECT_EQ(view.data.indexMax, 255);
    EXPECT_EQ(view.data.valueMax, 4095);
    EXPECT_EQ(view.data.points, identity(255, 4095));
    EXPECT_EQ(view.data.mode, "Cubic");
    EXPECT_TRUE(view.viewEnabled);
    EXPECT_EQ(controller->cameraStem(), L"QGE-C16X-52000003");
    // Tables are keyed by selector name and each has its own ranges: Green 511/1023, Blue
    // 1023/255.
    const auto& luts = controller->lutData();
    ASSERT_EQ(luts.size(), 3u);
    EXPECT_EQ(luts.at("Green").points, identity(511, 1023));
    EXPECT_EQ(luts.at("Blue").points, identity(1023, 255));
    EXPECT_EQ(log.count(spdlog::level::err), 0);
    // Reading every table leaves the camera on Red again, with Red's register unchanged.
    EXPECT_EQ(map.getValueString("LUTSelector"), "Red");
    EXPECT_EQ(tableBytes(map, "Red"), red);
    // The file is written only when the controller goes, as the next test shows.
    EXPECT_FALSE(std::filesystem::exists(curveFile(kGigeName)));
}

TEST_F(LutController, ACurveEditWritesTheSelectedTableAndKeepsItsPoints)
{
    open(kGigeName);
    const vsx::PropertyMap map = cameraMap();
    auto controller = std::make_shared<app::LutViewController>(view, *model);

    // 4095 - 16 * i runs from 4095 down to 15 at i = 255, the last point's y.
    std::vector<int64_t> falling(256);
    for (size_t i = 0; i < falling.size(); ++i)
        falling[i] = 4095 - static_cast<int64_t>(16 * i);
    const Points points{{0, 4095}, {128, 2000}, {255, 15}};
    // With Red current the values go to Red's register in 2-byte entries, and the points are kept
    // in lutData.
    editCurve(points, falling);
    EXPECT_EQ(tableValues(map, "Red", 2), falling);
    EXPECT_EQ(controller->lutData().at("Red").points, points);

    // Another table: the view's choice selects it in the camera first.
    raise_event(view.selectorChanged, &view, std::wstring(L"Blue"));
    // Choosing a table in the view first switches the camera's LUTSelector, so the next edit
    // targets Blue.
    EXPECT_EQ(map.getValueString("LUTSelector"), "Blue");
    // i % 256 keeps each value within Blue's valueMax of 255 and its 1-byte entries.
    std::vector<int64_t> blue(1024);
    for (size_t i = 0; i < blue.size(); ++i)
        blue[i] = static_cast<int64_t>(i % 256);
    editCurve({{0, 0}, {1023, 255}}, blue);
    EXPECT_EQ(tableValues(map, "Blue", 1), blue);
    // Red is unchanged: an edit writes only the selected table.
    EXPECT_EQ(tableValues(map, "Red", 2), falling);
    // The mode change applies to Blue, the current table, and shows up as Blue's mode in the file.
    raise_event(view.interpolationModeChanged, &view, std::wstring(L"Linear"));
    raise_event(view.lutEnabledChanged, &view, true);
    // The enable flag is written through to the camera as the string "true".
    EXPECT_EQ(map.getValueString("LUTEnable"), "true");

    // The curves go to the camera's file when the controller goes.
    controller.reset();
    // Objects are saved sorted by selector name, Blue, Green, Red, so index 0 is Blue and 2 is
    // Red; each point is an object with x and y.
    const nlohmann::json file = read_json(curveFile(kGigeName));
    ASSERT_EQ(file["objects"].size(), 3u);
    EXPECT_EQ(file["objects"][0]["selector"], "Blue");
    EXPECT_EQ(file["objects"][0]["mode"], "Linear");
    EXPECT_EQ(file["objects"][2]["selector"], "Red");
    EXPECT_EQ(file["objects"][2]["points"][1], (nlohmann::json{{"x", 128.0}, {"y", 2000.0}}));
}

TEST_F(LutController, CurvesReturnWithTheirCameraAndACameraWithoutSelectorHasOneTable)
{
    open(kGigeName);
    auto controller = std::make_shared<app::LutViewController>(view, *model);
    const Points red{{0, 0}, {100, 3000}, {255, 4095}};
    // Red's curve is edited before the switch; leaving the camera saves it to the GigE file, which
    // is checked after the switch.
    editCurve(red, std::vector<int64_t>(256, 9));
    const vsx::PropertyMap gige = cameraMap();

    // The mono camera has one table with no selector, so the list holds one empty name and the
    // range is 4095/4095.
    open(kMonoName);
    controller->setDevice(*model);
    EXPECT_EQ(view.selectors, std::vector<std::wstring>{L""});
    EXPECT_EQ(view.current, L"");
    EXPECT_EQ(view.data.indexMax, 4095);
    EXPECT_EQ(view.data.valueMax, 4095);
    EXPECT_EQ(view.data.points, identity(4095, 4095));
    EXPECT_TRUE(std::filesystem::exists(curveFile(kGigeName)));
    // Its one table is written without any selector.
    LogCapture log;
    // The lone table is written in 2-byte entries without any selector being set, and no error is
    // logged.
    editCurve(identity(4095, 4095), std::vector<int64_t>(4096, 77));
    EXPECT_EQ(tableValues(cameraMap(), "", 2), std::vector<int64_t>(4096, 77));
    EXPECT_EQ(log.count(spdlog::level::err), 0);

    // The GigE camera left behind no longer reaches the controller.
    const int before = view.count("setData");
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTSelector", "Green"));
    flush();
    controller->processTimeouts();
    EXPECT_EQ(view.count("setData"), before);
    // Red is restored so that the camera reports Red as current when it is chosen again.
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTSelector", "Red"));
    flush();

    // The open GigE camera is chosen again: its curves come back from its file, Red's edited
    // points included and Blue's identity.
    select(kGigeName);
    controller->setDevice(*model);
    EXPECT_EQ(view.current, L"Red");
    EXPECT_EQ(view.data.points, red);
    EXPECT_EQ(controller->lutData().at("Blue").points, identity(1023, 255));
    // Leaving the mono camera saved its file.
    EXPECT_TRUE(std::filesystem::exists(curveFile(kMonoName)));

    // The same camera again changes nothing.
    const int shown = view.count("setData");
    std::filesystem::remove(curveFile(kMonoName));
    controller->setDevice(*model);
    EXPECT_EQ(view.count("setData"), shown);
    EXPECT_FALSE(std::filesystem::exists(curveFile(kMonoName)));
}

TEST_F(LutController, APartialFileGivesTheListedTablesTheirCurvesAndDropsForeignOnes)
{
    // Green's second y is true, read as 1; Purple is not a table of this camera.
    writeCurveFile(kGigeName, R"({"objects": [
        {"selector": "Green", "mode": "Linear", "points": [{"x": 0, "y": 10}, {"x": 511, "y": true}]},
        {"selector": "Purple", "mode": "Cubic", "points": []}]})");
    open(kGigeName);
    LogCapture log;
    auto controller = std::make_shared<app::LutViewController>(view, *model);
    const auto& luts = controller->lutData();
    // Only the camera's three tables are kept; Purple is dropped.
    ASSERT_EQ(luts.size(), 3u);
    EXPECT_EQ(luts.at("Green").points, (Points{{0, 10}, {511, 1}}));
    EXPECT_EQ(luts.at("Green").mode, "Linear");
    // The file gives points and mode only; the ranges come from the camera.
    EXPECT_EQ(luts.at("Green").indexMax, 511); // ranges come from the camera
    // Tables missing from a partial file get empty points and mode Cubic, not the identity curve
    // that a missing file gives.
    EXPECT_TRUE(luts.at("Red").points.empty());
    EXPECT_EQ(luts.at("Red").mode, "Cubic");
    EXPECT_TRUE(luts.at("Blue").points.empty());
    EXPECT_EQ(log.count(spdlog::level::err), 0);

    // The save lists the camera's three tables sorted by name, and Purple is gone.
    controller.reset();
    const nlohmann::json file = read_json(curveFile(kGigeName));
    std::vector<std::string> selectors;
    for (const auto& object : file["objects"])
        selectors.push_back(object["selector"]);
    EXPECT_EQ(selectors, (std::vector<std::string>{"Blue", "Green", "Red"}));
}

TEST_F(LutController, ABrokenCurveFileGivesIdentityCurves)
{
    // A good entry before the fault is not kept either: the whole load fails.
    const std::string good = R"({"selector": "Green", "mode": "Raw", "points": [{"x": 1, "y": 2}]}, )";
    // Each case breaks the file at a different level; where it can, a good Green entry comes
    // before the fault, and Green still ends up with identity and Cubic.
    const std::vector<std::pair<const char*, std::string>> files = {
        {"not JSON", "{\"objects\": [" + good},
        {"a root that is no object", "[1, 2]"},
        {"objects that are no array", R"({"objects": {"selector": "Red"}})"},
        {"a selector that is no string", R"({"objects": [)" + good + R"({"selector": 7, "mode": "Cubic"}]})"},
        {"a mode that is no string", R"({"objects": [)" + good + R"({"selector": "Red", "mode": null}]})"},
        {"an x that is no number",
         R"({"objects": [{"selector": "Red", "mode": "Cubic", "points": [{"x": "1", "y": 2}]}]})"},
        {"a y beyond any float",
         R"({"objects": [{"selector": "Red", "mode": "Cubic", "points": [{"x": 1, "y": 1e300}]}]})"},
        {"points that are no array", R"({"objects": [{"selector": "Red", "mode": "Cubic", "points": 3}]})"},
        {"an empty file", ""},
        {"a value nested deeper than any reader takes", R"({"objects": [], "x": )" +
                                                            std::string(app::kMaxJsonDepth, '[') +
                                                            std::string(app::kMaxJsonDepth, ']') + "}"},
    };
    // Records each notice as a pair of the refused file and its kept copy; it is cleared for each
    // case.
    quorel::test::RefusedNotices notices;
    auto& told = notices.told;
    open(kGigeName);
    const std::filesystem::path file = curveFile(kGigeName);
    // The kept copy is the curve file's name with ".bad" added.
    const std::filesystem::path kept = std::filesystem::path(file).concat(".bad");
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        // A copy left by the previous case is removed so that the checks below speak for this case
        // only.
        std::filesystem::remove(kept);
        told.clear();
        writeCurveFile(kGigeName, text);
        LogCapture log;
        // A fresh view for each case, so its data comes from this construction alone.
        FakeLutView fresh;
        auto controller = std::make_shared<app::LutViewController>(fresh, *model);
        // Each case logs exactly one error with this message.
        EXPECT_EQ(log.count(spdlog::level::err, "Failed to load lut point data."), 1);
        const auto& luts = controller->lutData();
        // Every table falls back to identity points and Cubic, and the view shows Red's identity
        // curve.
        EXPECT_EQ(luts.at("Red").points, identity(255, 4095));
        EXPECT_EQ(luts.at("Green").points, identity(511, 1023));
        EXPECT_EQ(luts.at("Green").mode, "Cubic");
        EXPECT_EQ(luts.at("Blue").points, identity(1023, 255));
        EXPECT_EQ(fresh.data.points, identity(255, 4095));
        // The save replaces the file: what the user had is kept beside it
        // byte for byte first, and told, so that a typo loses no curve.
        controller.reset();
        // The save replaced the broken file with a valid one of three objects.
        EXPECT_EQ(read_json(file)["objects"].size(), 3u);
        // An empty file leaves no copy and no notice.
        if (text.empty()) {
            EXPECT_FALSE(std::filesystem::exists(kept)) << "an empty file holds nothing to keep";
            EXPECT_TRUE(told.empty());
        } else {
            // The copy holds the original text, and the notice pairs the file with its copy, both
            // as wide paths.
            EXPECT_EQ(app::read_text_file(app::path_to_wide(kept)), text);
            using Told = std::vector<std::pair<std::wstring, std::wstring>>;
            EXPECT_EQ(told, (Told{{app::path_to_wide(file), app::path_to_wide(kept)}}));
        }
    }
}

TEST_F(LutController, ACurveFileThatIsNoRegularFileIsRefusedAtOnce)
{
    open(kGigeName);
    const auto file = curveFile(kGigeName);
    // Each case puts something at the curve file's path that is refused, with a body that would
    // otherwise be a valid Red entry.
    for (const auto& row : quorel::test::hostile_cases()) {
        SCOPED_TRACE(row.name);
        quorel::test::make_hostile(
            file, row, R"({"objects": [{"selector": "Red", "mode": "Raw", "points": [{"x": 1, "y": 2}]}]})",
            app::kSettingsFileLimit);
        LogCapture log;
        FakeLutView fresh;
        std::shared_ptr<app::LutViewController> controller;
        // Construction runs inside finishes_promptly; the fake's owner is set to that thread so
        // its thread check holds there.
        quorel::test::finishes_promptly(
            [&] {
                fresh.owner = std::this_thread::get_id(); // the guard's thread stands in for the GUI thread
                controller = std::make_shared<app::LutViewController>(fresh, *model);
            },
            {file});
        // The owner returns to the test thread before the controller is let go here, as its
        // release may call the view.
        fresh.owner = std::this_thread::get_id();
        ASSERT_TRUE(controller);
        // Exactly one error, with the message for this path and case.
        EXPECT_EQ(log.count(spdlog::level::err, quorel::test::hostile_message(file, row)), 1);
        // The refused file's Raw entry is not used: Red gets identity and Cubic.
        EXPECT_EQ(controller->lutData().at("Red").points, identity(255, 4095));
        EXPECT_EQ(controller->lutData().at("Red").mode, "Cubic");
        controller.reset();
        // remove_all clears whatever kind of entry the case made, so the next case starts with
        // nothing at the path.
        std::filesystem::remove_all(file);
    }
}

TEST_F(LutController, ResetWritesEveryTableWithItsOwnRangeInTheOrderOfTheirNames)
{
    open(kGigeName);
    const vsx::PropertyMap map = cameraMap();
    auto controller = std::make_shared<app::LutViewController>(view, *model);
    // Every table gets values of 3; 1024 values cover the largest table, and any beyond a table's
    // entries are dropped.
    for (const char* table : {"Red", "Green", "Blue"}) {
        raise_event(view.selectorChanged, &view, app::utf8_to_wide(table));
        editCurve({{0, 0}, {1, 1}}, std::vector<int64_t>(1024, 3));
    }
    // Green is current, so reset moving the selection to Red shows up as a change.
    raise_event(view.selectorChanged, &view, std::wstring(L"Green"));

    // The first register write fails: it must be Blue's, the first name.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_prop_register_set_value", "count": 1,
                                      "message": "register busy"})"),
              0);
    LogCapture log;
    // Reset writes each table in name order; only the first write fails, Blue's, so Blue keeps its
    // 3s while Green and Red still get identity.
    raise_event(view.resetRequested, &view);
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to set LUTValueAll: Blue: register busy"), 1);
    vsxsim_clear_faults();
    EXPECT_EQ(tableValues(map, "Blue", 1), std::vector<int64_t>(1024, 3));
    LutData red, green;
    red.indexMax = 255;
    red.valueMax = 4095;
    green.indexMax = 511;
    green.valueMax = 1023;
    EXPECT_EQ(tableValues(map, "Red", 2), app::identity_lut_values(red));
    EXPECT_EQ(tableValues(map, "Green", 2), app::identity_lut_values(green));

    // With no fault left, a second reset writes Blue's identity too.
    raise_event(view.resetRequested, &view);
    LutData blue;
    blue.indexMax = 1023;
    blue.valueMax = 255;
    EXPECT_EQ(tableValues(map, "Blue", 1), app::identity_lut_values(blue));
    // The view and the camera show the first table again, with identity curves.
    EXPECT_EQ(view.current, L"Red");
    EXPECT_EQ(view.data.points, identity(255, 4095));
    EXPECT_EQ(map.getValueString("LUTSelector"), "Red");
    EXPECT_EQ(controller->lutData().at("Green").points, identity(511, 1023));
    // Reset computes identity values itself rather than asking the view.
    EXPECT_EQ(view.count("computeLutValues"), 0);
}

TEST_F(LutController, ACameraWithoutTablesGetsADisabledViewAndNoFile)
{
    open(kGigeName);
    auto controller = std::make_shared<app::LutViewController>(view, *model);
    editCurve({{0, 5}, {255, 6}}, std::vector<int64_t>(256, 1));
    // The GigE curves are saved under its stem now so the file's text can be compared after the
    // USB camera is used.
    const std::string before = [&] {
        controller->saveLutData(L"QGE-C16X-52000003");
        return app::read_text_file(app::path_to_wide(curveFile(kGigeName)));
    }();

    // The USB camera has no LUTIndex: the view is disabled, the stem is empty, and one error is
    // logged.
    open(kUsbName);
    LogCapture log;
    controller->setDevice(*model);
    EXPECT_FALSE(view.viewEnabled);
    EXPECT_TRUE(controller->cameraStem().empty());
    EXPECT_EQ(log.count(spdlog::level::err, "LUTIndex is not available."), 1);
    // The view's events change nothing while it shows no camera's tables.
    editCurve({{0, 1}, {2, 3}}, {1, 2, 3});
    raise_event(view.interpolationModeChanged, &view, std::wstring(L"Raw"));
    controller.reset();
    EXPECT_FALSE(std::filesystem::exists(curveFile(kUsbName)));
    EXPECT_EQ(app::read_text_file(app::path_to_wide(curveFile(kGigeName))), before);

    // Back on the GigE camera its curves come from its file.
    select(kGigeName);
    FakeLutView again;
    auto next = std::make_shared<app::LutViewController>(again, *model);
    EXPECT_TRUE(again.viewEnabled);
    EXPECT_EQ(again.data.points, (Points{{0, 5}, {255, 6}}));
}

TEST_F(LutController, AFailedSaveKeepsThePreviousFile)
{
    writeCurveFile(kGigeName, R"({"objects": []})");
    open(kGigeName);
    auto controller = std::make_shared<app::LutViewController>(view, *model);
    LogCapture log;
    // Writes past a few bytes fail (root ignores permissions).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // 32 bytes are too few for the save of three tables, so writing the file fails.
    limit.rlim_cur = 32;
    setrlimit(RLIMIT_FSIZE, &limit);
    controller.reset();
    // The old limit is restored right after the save so that the rest of the test writes normally.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to save lut point data. what(): Failed to write to : "),
              1);
    // The failed save left the earlier file's bytes as they were.
    EXPECT_EQ(app::read_text_file(app::path_to_wide(curveFile(kGigeName))), R"({"objects": []})");
}

TEST_F(LutController, CameraChangesReachTheViewAtTheNextTickOnTheGuiThread)
{
    open(kGigeName);
    // Made as the main controller makes it; it ticks through its interface.
    std::shared_ptr<app::IDevicePanelController> panel = app::lut_view_controller_factory()(view, *model);
    auto controller = std::dynamic_pointer_cast<app::LutViewController>(panel);
    ASSERT_TRUE(controller);
    // What the controller's own reading of the tables made the camera report.
    flush();
    controller->processTimeouts();
    const int shown = view.count("setData");
    // Cleared so that back() below comes from the camera's LUTEnable change.
    view.lutEnabled.clear();

    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTSelector", "Green"));
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTIndex", "7"));
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTValue", "900"));
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTEnable", "true"));
    flush();
    // After flush the change is only posted; the view is untouched until the tick on this thread.
    EXPECT_EQ(view.count("setData"), shown); // posted, not yet run
    panel->processTimeouts();
    // One refresh for the selector change; index, value and enable arrive through their own
    // setters.
    EXPECT_EQ(view.count("setData"), shown + 1);
    EXPECT_EQ(view.current, L"Green");
    EXPECT_EQ(view.data.indexMax, 511);
    EXPECT_EQ(controller->currentSelector(), "Green");
    EXPECT_NE(std::find(view.rawIndexes.begin(), view.rawIndexes.end(), 7), view.rawIndexes.end());
    EXPECT_NE(std::find(view.rawValues.begin(), view.rawValues.end(), 900), view.rawValues.end());
    ASSERT_FALSE(view.lutEnabled.empty());
    EXPECT_TRUE(view.lutEnabled.back());
    // The camera's enable is stored in Green's data as well as shown.
    EXPECT_TRUE(controller->lutData().at("Green").enable);

    // Posted work that has not run when the controller goes is dropped, and
    // the camera's hooks are empty.
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTSelector", "Blue"));
    flush();
    // Kept so the hooks can be checked after the controller is gone.
    const auto device = model->current_controller();
    controller.reset();
    // After the typed pointer goes, panel is the only owner: the posted work holds no reference to
    // the controller.
    EXPECT_EQ(panel.use_count(), 1);
    panel.reset();
    // Each hook is emptied, so the camera cannot call into the released controller.
    EXPECT_FALSE(device->onLutSelectorChanged);
    EXPECT_FALSE(device->onLutEnableChanged);
    EXPECT_FALSE(device->onLutIndexChanged);
    EXPECT_FALSE(device->onLutValueChanged);
}

// The camera changes its tables on a thread of its own while the GUI thread
// edits, ticks, switches cameras and finally lets the controller go (run it
// under ThreadSanitizer).
TEST_F(LutController, CameraChangesWhileTheGuiThreadWorksAreSafe)
{
    // Both cameras are opened so the loop can switch between them with select.
    open(kMonoName);
    open(kGigeName);
    auto controller = std::make_shared<app::LutViewController>(view, *model);
    std::atomic<bool> done{false};
    // The camera thread writes 150 rounds, cycling the tables and flipping enable, while the GUI
    // thread works.
    std::thread camera([&] {
        static const char* tables[] = {"Red", "Green", "Blue"};
        for (int i = 0; i < 150; ++i) {
            vsxsim_camera_write(kGigeColor, "LUTSelector", tables[i % 3]);
            vsxsim_camera_write(kGigeColor, "LUTEnable", i % 2 ? "true" : "false");
            vsxsim_camera_write(kGigeColor, "LUTIndex", "3");
        }
        done = true;
    });
    // The loop runs at least 40 rounds and goes on until the camera thread is done.
    for (int i = 0; !done || i < 40; ++i) {
        controller->processTimeouts();
        editCurve({{0, 0}, {10, 10}}, std::vector<int64_t>(256, i % 4096));
        // At i = 5, 25, 45 it switches to the mono camera, and at i = 15, 35 back to GigE.
        if (i % 10 == 5) {
            select(i % 20 == 5 ? kMonoName : kGigeName);
            controller->setDevice(*model);
        }
    }
    camera.join();
    // The controller goes before the final flush, so changes still in flight arrive with no
    // controller to receive them.
    controller.reset();
    flush();
    EXPECT_FALSE(view.calls.empty());
}

TEST_F(LutController, ACameraClosedBeforeTheControllerIsLetGo)
{
    open(kGigeName);
    auto controller = std::make_shared<app::LutViewController>(view, *model);
    editCurve({{0, 1}, {255, 2}}, std::vector<int64_t>(256, 5));
    // A weak pointer shows that closing destroys the device, so the controller does not keep it
    // alive.
    std::weak_ptr<app::VideoDeviceController> device = model->current_controller();
    model->close_device();
    EXPECT_TRUE(device.expired());
    LogCapture log;
    // No camera is left to write to, but the points are still kept.
    editCurve({{0, 3}, {255, 4}}, std::vector<int64_t>(256, 6)); // nowhere to write: ignored
    controller.reset();
    // The save still goes to the GigE file; Red is index 2, and its first y is 3 from the edit
    // made after the close.
    EXPECT_EQ(read_json(curveFile(kGigeName))["objects"][2]["points"][0]["y"], 3.0);
}
