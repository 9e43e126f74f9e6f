// A camera's microscopes: the default, the measure-config file in the
// settings folder and chosen by the user, the selection rules, bad files, and
// the file's name from the camera.

#include "WorkspaceFixture.h"
#include "app/AppFolders.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "measure/Workspace.h"
#include "model/PluginContext.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/RefusedNotices.h"
#include "support/TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

using Measure::Workspace;
using quorel::test::FakeCamera;
namespace fs = std::filesystem;

namespace {

// The exact text a workspace writes for a camera with no file, compared byte for byte after a
// save: keys stand in alphabetical order at each level, indentation is four spaces and there is no
// trailing newline, so any change to how the workspace writes its file must be made here too.
const char* kDefaultText = R"({
    "microscopes": [
        {
            "magnifications": [
                {
                    "decimal-planes": 2,
                    "dots-per-unit": 100.0,
                    "name": "1x",
                    "unit": "cm"
                }
            ],
            "name": "Microscope 1",
            "selected-magnification": "1x"
        }
    ],
    "selected-microscope": "Microscope 1"
})";

// A file text of microscopes given as {name, [magnification names]}, the
// first magnification selected.
std::string scopes(const std::vector<std::pair<std::string, std::vector<std::string>>>& list,
                   const std::string& selected)
{
    // The text is joined by plain concatenation with no escaping, so names passed in must not hold
    // quotes or backslashes. For example scopes({{"A", {"1x"}}}, "A") gives {"microscopes":
    // [{"name": "A", "magnifications": [{"name": "1x", "dots-per-unit": 10, "unit": "Millimeter",
    // "decimal-planes": 3}], "selected-magnification": "1x"}], "selected-microscope": "A"}.
    std::string text = "{\"microscopes\": [";
    for (size_t i = 0; i < list.size(); ++i) {
        // The separator goes before every entry but the first, so no trailing comma is written;
        // magnifications below follow the same rule.
        text += (i ? "," : "") + std::string("{\"name\": \"") + list[i].first + "\", \"magnifications\": [";
        for (size_t j = 0; j < list[i].second.size(); ++j)
            text += (j ? "," : "") + std::string("{\"name\": \"") + list[i].second[j] +
                    "\", \"dots-per-unit\": 10, \"unit\": \"Millimeter\", \"decimal-planes\": 3}";
        // A microscope given no magnifications gets an empty selected-magnification; the bad-file
        // test refuses such a microscope.
        text +=
            "], \"selected-magnification\": \"" + (list[i].second.empty() ? "" : list[i].second[0]) + "\"}";
    }
    // The selected name is written as given, even one that names no microscope, which the
    // selection rules test relies on.
    return text + "], \"selected-microscope\": \"" + selected + "\"}";
}

class Microscopes : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp is fatal, so gtest skips the test body when either simulated camera
    // cannot be made.
    void SetUp() override
    {
        quorel::test::empty_settings_folder();
        cameraA = quorel::test::simulated_camera(quorel::test::kCameraA);
        cameraB = quorel::test::simulated_camera(quorel::test::kCameraB);
        ASSERT_FALSE(cameraA.empty());
        ASSERT_FALSE(cameraB.empty());
        // The expected paths are built under this folder, both in ownFile and in the comparisons
        // with configurationFilePath.
        settings = app::path_from_wide(app::get_settings_directory());
        // Chosen files are written under this folder, apart from the settings folder where each
        // camera's own file lives.
        dir = quorel::test::make_temp_dir("scopes");
        // Each test has files of its own.
        camera.stem = app::utf8_to_wide(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Setting the device reads the camera's own file or falls back to the default;
    // BadFilesNeverReachTheLabels shows this by writing the file before calling make. The context
    // passed is null.
    std::unique_ptr<Workspace> make(const vsx::DeviceInfo& device)
    {
        auto ws = std::make_unique<Workspace>(nullptr, camera.host());
        ws->setDevice(device);
        return ws;
    }
    fs::path ownFile() const
    {
        // The name the workspace is expected to use. With the stem set to the test's name,
        // MicroscopeOperations maps to measure-config-MicroscopeOperations.json in the settings
        // folder.
        return settings / ("measure-config-" + app::wide_to_utf8(camera.stem) + ".json");
    }
    static void write(const fs::path& path, const std::string& text)
    {
        app::write_text_file(app::path_to_wide(path), text);
    }
    static std::string read(const fs::path& path) { return app::read_text_file(app::path_to_wide(path)); }

    vsx::DeviceInfo cameraA;
    vsx::DeviceInfo cameraB;
    // Its stem, set per test in SetUp, decides the file name that ownFile repeats.
    FakeCamera camera;
    fs::path settings;
    fs::path dir;
};

} // namespace

TEST_F(Microscopes, CameraWithoutFileGetsTheDefault)
{
    // No file exists for this test's stem, so the workspace starts from the built-in default.
    auto ws = make(cameraA);
    EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Microscope 1"});
    ASSERT_NE(ws->selectedMicroscope(), nullptr);
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Microscope 1");
    const auto magnification = ws->selectedConfiguration();
    ASSERT_NE(magnification, nullptr);
    EXPECT_EQ(magnification->name(), L"1x");
    EXPECT_EQ(magnification->dotsPerUnit(), 100.0f);
    EXPECT_EQ(magnification->unitName(), L"cm");
    EXPECT_EQ(magnification->decimalPlanes(), 2);
    EXPECT_EQ(ws->unitAbbreviation(), L"cm");

    // With no path given, the save writes the camera's own file, whose content must then equal
    // kDefaultText exactly.
    ASSERT_TRUE(ws->saveConfiguration().ok);
    EXPECT_EQ(read(ownFile()), kDefaultText);
    EXPECT_EQ(app::path_from_wide(ws->configurationFilePath()), ownFile());
}

TEST_F(Microscopes, MicroscopeOperations)
{
    auto ws = make(cameraA);
    ws->addMicroscope(L"Lab");
    // The second add with the same name is kept as well, so names are not made unique.
    ws->addMicroscope(L"Lab");
    EXPECT_EQ(ws->microscopeNames(), (std::vector<std::wstring>{L"Microscope 1", L"Lab", L"Lab"}));
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Microscope 1") << "adding does not select";
    ws->selectMicroscope(L"Lab");
    EXPECT_EQ(ws->selectedMicroscope(), ws->microscopes()[1]) << "the first of the name";
    ws->selectMicroscope(L"Nowhere");
    // An unknown name leaves the selection where it was.
    EXPECT_EQ(ws->selectedMicroscope(), ws->microscopes()[1]);
    const auto selected = ws->selectedMicroscope();
    // Only one of the two entries named Lab goes. The selection taken just before must still be
    // the selected object afterwards.
    ws->removeMicroscope(L"Lab");
    EXPECT_EQ(ws->microscopeNames(), (std::vector<std::wstring>{L"Microscope 1", L"Lab"}));
    EXPECT_EQ(ws->selectedMicroscope(), selected) << "removing keeps the selection";
}

TEST_F(Microscopes, FileSelectionRules)
{
    struct Case {
        std::string text;
        size_t selected;
        const char* what;
    };
    // For a duplicate name, the file's rule picks the last match, while selectMicroscope above
    // picks the first. A name that matches nothing falls back to index 0.
    const Case cases[] = {
        {scopes({{"A", {"1x"}}, {"B", {"1x"}}, {"B", {"2x"}}}, "B"), 2, "duplicate names: the last"},
        {scopes({{"A", {"1x"}}, {"B", {"1x"}}}, "C"), 0, "no such name: the first"},
    };
    auto ws = make(cameraA);
    for (const Case& c : cases) {
        // The workspace already has a selection: the file's rule still holds.
        ws->selectMicroscope(L"Microscope 1");
        // Every case overwrites the same path, so each load sees only that case's text.
        write(dir / "choice.json", c.text);
        ASSERT_TRUE(ws->loadConfiguration(app::path_to_wide(dir / "choice.json")).ok) << c.what;
        // at() throws on a bad index, and gtest reports that as a failure instead of reading past
        // the list.
        EXPECT_EQ(ws->selectedMicroscope(), ws->microscopes().at(c.selected)) << c.what;
    }
    // A microscope's magnifications with duplicate names: the last is selected.
    write(dir / "mags.json", R"({"microscopes": [{"name": "M", "selected-magnification": "x",
        "magnifications": [{"name": "x", "dots-per-unit": 1, "unit": "Inch", "decimal-planes": 9},
                           {"name": "x", "dots-per-unit": 2.5, "unit": "Inch", "decimal-planes": 1}]}],
        "selected-microscope": "M"})");
    ASSERT_TRUE(ws->loadConfiguration(app::path_to_wide(dir / "mags.json")).ok);
    // 2.5 comes from the second magnification named x, which the last-match rule selects, and its
    // Inch unit gives the abbreviation in.
    EXPECT_EQ(ws->dotsPerUnit(), 2.5f);
    EXPECT_EQ(ws->unitAbbreviation(), L"in");
    // This checks the first x, not the selected one, so the clamp of decimal-planes applies to
    // every magnification read.
    EXPECT_EQ(ws->microscopes()[0]->magnifications()[0]->decimalPlanes(), 6) << "9 is brought to 6";
}

TEST_F(Microscopes, BadFilesNeverReachTheLabels)
{
    const std::string good = scopes({{"Kept", {"5x", "10x"}}}, "Kept");
    // Nine texts: unparsable ones, and valid JSON with a wrong type, a zero scale, no
    // magnification, no microscope or no selected-microscope key. Each must be refused in both
    // halves of the loop.
    const std::string cases[] = {
        "",
        "{",
        "[]",
        R"({"microscopes": [], "selected-microscope": "x"})",
        scopes({{"M", {}}}, "M"),
        R"({"microscopes": [{"name": "M", "selected-magnification": "1x", "magnifications": [{"name": "1x",
            "dots-per-unit": "100", "unit": "cm", "decimal-planes": 2}]}], "selected-microscope": "M"})",
        R"({"microscopes": [{"name": "M", "selected-magnification": "1x", "magnifications": [{"name": "1x",
            "dots-per-unit": 0, "unit": "cm", "decimal-planes": 2}]}], "selected-microscope": "M"})",
        R"({"microscopes": [{"name": "M", "selected-magnification": "1x", "magnifications": [{"name": "1x",
            "dots-per-unit": 100, "unit": "cm", "decimal-planes": 2}]}]})",
        R"({"microscopes": {"name": "M"}, "selected-microscope": "M"})",
    };
    int n = 0;
    for (const std::string& text : cases) {
        // The case's index and text go into every failure message, so a failing case can be found
        // among the nine.
        const std::string what = "case " + std::to_string(n++) + ": " + text;

        // A file the user chose: the current microscopes stay, the file too.
        write(ownFile(), good);
        // The good file is loaded first, so kept below is the microscope that a refused load must
        // leave selected.
        auto ws = make(cameraA);
        ASSERT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Kept"}) << what;
        const auto kept = ws->selectedMicroscope();
        write(dir / "chosen.json", text);
        quorel::test::LogCapture log;
        quorel::test::RefusedNotices notices; // what the box at quit names
        const Measure::FileResult chosen = ws->loadConfiguration(app::path_to_wide(dir / "chosen.json"));
        EXPECT_FALSE(chosen.ok) << what;
        EXPECT_FALSE(chosen.message.empty()) << what;
        EXPECT_EQ(ws->selectedMicroscope(), kept) << what;
        // Each refused load logs exactly one error.
        EXPECT_EQ(log.count(spdlog::level::err), 1) << what;
        EXPECT_TRUE(fs::exists(dir / "chosen.json")) << what;
        EXPECT_TRUE(notices.told.empty()) << what << ": a file the user chose stays where it is";
        // The workspace is destroyed before the own file is overwritten. Destruction saves, as the
        // check at the loop's end shows, so a later save would otherwise replace the bad text.
        ws.reset();

        // The camera's own file: moved aside and told, the default takes its place.
        fs::remove(fs::path(ownFile()).concat(".bad"));
        write(ownFile(), text);
        ws = make(cameraA);
        // The bad file gives way to the default microscope and its scale of 100.
        EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Microscope 1"}) << what;
        EXPECT_EQ(ws->dotsPerUnit(), 100.0f) << what;
        EXPECT_EQ(read(fs::path(ownFile()).concat(".bad")), text) << what;
        EXPECT_FALSE(fs::exists(ownFile())) << what;
        // Each notice pairs the refused file with the path of its copy.
        const std::vector<std::pair<std::wstring, std::wstring>> told = {
            {app::path_to_wide(ownFile()), app::path_to_wide(fs::path(ownFile()).concat(".bad"))}};
        EXPECT_EQ(notices.told, told) << what;
        ws.reset();
        EXPECT_EQ(read(ownFile()), kDefaultText) << "the next save writes the default beside it";
    }
}

// A copy kept from an earlier run is never replaced: the next one takes a free name.
TEST_F(Microscopes, AnEarlierKeptCopyStaysAndTheNextGoesToAFreeName)
{
    const fs::path kept = fs::path(ownFile()).concat(".bad");
    const fs::path next = fs::path(ownFile()).concat(".bad-2");
    // A .bad-2 left over would push this run's copy to yet another name, so it is removed first.
    fs::remove(next);
    write(kept, "kept by an earlier run");
    write(ownFile(), "{ not json");
    quorel::test::RefusedNotices notices;
    auto ws = make(cameraA);
    EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Microscope 1"});
    EXPECT_EQ(read(kept), "kept by an earlier run");
    // The plain .bad name is taken, so this run's copy goes to .bad-2.
    EXPECT_EQ(read(next), "{ not json");
    ASSERT_EQ(notices.told.size(), 1u);
    EXPECT_EQ(notices.told[0].second, app::path_to_wide(next)) << "the copy of this run is named";
    ws.reset();
    // Both copies are removed so that neither stays in the settings folder.
    fs::remove(kept);
    fs::remove(next);
}

TEST_F(Microscopes, WhatIsNoRegularFileIsRefusedAtOnce)
{
    const std::string good = scopes({{"Kept", {"5x"}}}, "Kept");
    // For each row, make_hostile prepares the path from the row, a valid microscope text and the
    // app's settings file limit. The same row is tried on a chosen file and then on the camera's
    // own file.
    for (const auto& row : quorel::test::hostile_cases()) {
        SCOPED_TRACE(row.name);
        // A file the user chose: the current microscopes stay.
        write(ownFile(), good);
        auto ws = make(cameraA);
        const fs::path chosen = dir / "chosen.json";
        quorel::test::make_hostile(chosen, row, scopes({{"New", {"1x"}}}, "New"), app::kSettingsFileLimit);
        quorel::test::LogCapture log;
        // Declared outside the lambda so the result can be checked after it returns.
        Measure::FileResult result;
        quorel::test::finishes_promptly([&] { result = ws->loadConfiguration(app::path_to_wide(chosen)); },
                                        {chosen});
        EXPECT_FALSE(result.ok);
        // The message must contain the row's expected text for the chosen path.
        EXPECT_NE(result.message.find(quorel::test::hostile_message(chosen, row)), std::string::npos)
            << result.message;
        EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Kept"});
        ws.reset();

        // The camera's own file: the default microscope, the file kept aside.
        fs::remove_all(fs::path(ownFile()).concat(".bad"));
        quorel::test::make_hostile(ownFile(), row, good, app::kSettingsFileLimit);
        quorel::test::finishes_promptly([&] { ws = make(cameraA); }, {ownFile()});
        EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Microscope 1"});
        // The same capture also holds the chosen file's error, so the count is filtered by the
        // message for the own file.
        EXPECT_EQ(log.count(spdlog::level::err, quorel::test::hostile_message(ownFile(), row)), 1);
        ws.reset();
        fs::remove_all(ownFile());
        fs::remove_all(fs::path(ownFile()).concat(".bad"));
        // Each row then starts with none of the three paths present.
        fs::remove_all(chosen);
    }
}

TEST_F(Microscopes, MissingChosenFileChangesNothing)
{
    auto ws = make(cameraA);
    // The pointers are copied, so the comparison shows that the same microscope objects remain,
    // not just equal names.
    const auto before = ws->microscopes();
    const Measure::FileResult result = ws->loadConfiguration(app::path_to_wide(dir / "none.json"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(ws->microscopes(), before);
}

TEST_F(Microscopes, ChosenFileRoundTrip)
{
    auto ws = make(cameraA);
    // A name outside ASCII checks that such names survive the save and the load. The file name
    // below does the same for the path.
    ws->addMicroscope(L"\u9855\u5FAE\u93E1 \u00B5");
    ws->selectMicroscope(L"\u9855\u5FAE\u93E1 \u00B5");
    auto scope = ws->selectedMicroscope();
    auto magnification = std::make_shared<Measure::Configuration>(L"40x");
    magnification->dotsPerUnitParameter->setValue(0.1);
    magnification->unitParameter->setValue(L"Micrometer");
    magnification->decimalPlanesParameter->setValue(5);
    scope->addMagnification(magnification);
    scope->setSelected(magnification);
    const fs::path file = dir / "\u00FCbersicht.json";
    ASSERT_TRUE(ws->saveConfiguration(app::path_to_wide(file)).ok);
    // The scale is written in its short form 0.1, and the comma shows that another key follows it.
    EXPECT_NE(read(file).find("\"dots-per-unit\": 0.1,"), std::string::npos);

    // A workspace of the other camera loads the same file, so nothing in the file ties it to
    // camera A.
    auto other = make(cameraB);
    ASSERT_TRUE(other->loadConfiguration(app::path_to_wide(file)).ok);
    EXPECT_EQ(other->microscopeNames(), ws->microscopeNames());
    EXPECT_EQ(other->selectedMicroscope()->name(), L"\u9855\u5FAE\u93E1 \u00B5");
    EXPECT_EQ(other->selectedConfiguration()->name(), L"40x");
    EXPECT_EQ(other->unitAbbreviation(), L"\u00B5m");
    // Five decimal places follow from the decimal-planes of 5 set above.
    EXPECT_EQ(other->formatValue(1.5f), "1.50000");
}

TEST_F(Microscopes, EachCameraKeepsItsOwnFile)
{
    // Files named after the camera's unique name.
    Measure::WorkspaceHost host = camera.host();
    // The stem now comes from the camera's unique name instead of the test's name, so each camera
    // has a file of its own.
    host.fileStem = [](const vsx::DeviceInfo& d) { return app::utf8_to_wide(d.uniqueName()); };
    const fs::path fileA = settings / (std::string("measure-config-") + quorel::test::kCameraA + ".json");
    const fs::path fileB = settings / (std::string("measure-config-") + quorel::test::kCameraB + ".json");
    // A's file is removed, so whatever it holds afterwards can come only from the save made on
    // switching.
    fs::remove(fileA);
    write(fileB, scopes({{"Nikon", {"4x"}}}, "Nikon"));

    auto ws = std::make_unique<Workspace>(nullptr, host);
    ws->setDevice(cameraA);
    ws->addMicroscope(L"Zeiss");
    ws->selectMicroscope(L"Zeiss");
    // Switching the device saves the current camera's file and then reads the new camera's file.
    ws->setDevice(cameraB);
    EXPECT_NE(read(fileA).find("\"selected-microscope\": \"Zeiss\""), std::string::npos) << "A's saved";
    EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Nikon"}) << "B's loaded";
    // The change is made after the switch, so it can reach B's file only through the save on
    // destruction.
    ws->selectedConfiguration()->decimalPlanesParameter->setValue(1);
    ws.reset();
    EXPECT_NE(read(fileB).find("\"decimal-planes\": 1"), std::string::npos)
        << "saved when the workspace goes";
}

TEST_F(Microscopes, FileNameFromTheCamerasUniqueName)
{
    const vsx::DeviceInfo slashed = quorel::test::simulated_camera("A:B/C");
    ASSERT_FALSE(slashed.empty());
    app::Plugin::PluginContext context(nullptr);
    // Only the file stem comes from the context here.
    Measure::WorkspaceHost host = Measure::WorkspaceHost::fromContext(&context);
    host.liveView = nullptr;
    host.videoFormatSize = nullptr;
    auto ws = std::make_unique<Workspace>(&context, host);
    ws->setDevice(slashed);
    // Both ':' and '/' become '_', so A:B/C gives measure-config-A_B_C.json.
    EXPECT_EQ(app::path_from_wide(ws->configurationFilePath()), settings / "measure-config-A_B_C.json");
    ws.reset();
    // The save on destruction uses that same name.
    EXPECT_TRUE(fs::exists(settings / "measure-config-A_B_C.json"));
}
