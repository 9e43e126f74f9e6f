// The measure plug-in's microscope and appearance dialogs, driven through
// fake rows, and its file dialogs through the application context with
// scripted file choosers, on the real host with simulated cameras.

#include "../application/FakeDesktopServices.h"
#include "FakePropertyView.h"
#include "MeasurePluginFixture.h"
#include "application/qt_context.h"
#include "measure/AngleObject.h"
#include "measure/AnnotationObject.h"
#include "measure/Configuration.h"
#include "measure/LineObject.h"
#include "measure/MeasureObject.h"
#include "measure/MeasureSettings.h"
#include "measure/Microscope.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quorel::test {
namespace {

namespace fs = std::filesystem;

// Hands the plug-in's dialogs to fake views.
class DialogContext : public app::Plugin::PluginContext {
public:
    using PluginContext::PluginContext;
    // Each call builds a new fake view titled as asked and keeps it in views, so the plug-in gets
    // a pointer whose object lives as long as this context. A second press that only raises a
    // dialog adds nothing here, which is how the tests tell a raised dialog from a rebuilt one.
    app::IPropertyView* createPropertyView(const std::wstring& title) override
    {
        views.push_back(std::make_unique<FakePropertyView>(title));
        return views.back().get();
    }
    // Views kept in the order the plug-in made them: back() is the newest dialog, and size()
    // counts how many were built during the test.
    std::vector<std::unique_ptr<FakePropertyView>> views;
};

// Reads the whole file as raw bytes, with no newline translation, so a comparison sees exactly
// what was written; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream creates or truncates the file and is closed at the end of this statement,
// so the bytes are on disk before a later read or rename; a failed open is not reported.
void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the real measure plug-in on the simulated host with its property dialogs sent to fake views
// and its file choosers answered from a script.
class MeasureDialogTest : public MeasurePluginTest {
protected:
    // The base SetUp has to run first, because it builds the host whose controller the dialog
    // context needs.
    void SetUp() override
    {
        MeasurePluginTest::SetUp();
        dialogs = std::make_unique<DialogContext>(host->controller.get());
        // Until the plug-in's context is replaced, the dialogs it opens would not reach the views
        // list that dialog() reads.
        plugin().context = dialogs.get(); // its dialogs come to this test
        desktop = std::make_shared<FakeDesktopServices>();
        // File choosers go through the application context, so a qt_context backed by the fake
        // desktop services is installed globally and each chooser returns whatever choose() set.
        auto fileDialogs = std::make_shared<application::qt_context>();
        fileDialogs->setDesktopServices(desktop);
        application::set_context(fileDialogs);
        // A fresh folder per test becomes the last directory, so the "starts in" checks on file
        // dialogs compare against a known path.
        dir = make_temp_dir("measure_dialogs");
        MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, app::path_to_wide(dir));
    }
    void TearDown() override
    {
        // The global context is cleared before the base teardown, so nothing after this test
        // reaches the fake desktop. The views are destroyed last, after the plug-in has been torn
        // down.
        application::set_context(nullptr);
        MeasurePluginTest::TearDown();
        dialogs.reset();
    }

    // The last dialog the plug-in made.
    FakePropertyView& dialog()
    {
        // Every caller expects at least one dialog to exist; the expectation records a readable
        // message when none was made.
        EXPECT_FALSE(dialogs->views.empty());
        return *dialogs->views.back();
    }
    // A press while the dialog is open raises that dialog instead of building another, so back()
    // is the dialog in use in either case.
    FakePropertyView& openMicroscopeDialog()
    {
        button(L"Microscope").click();
        return dialog();
    }
    // This is the folder the next file chooser starts in. A chosen save file moves it to that
    // file's folder, while a load, a cancel and a No do not.
    std::wstring lastDirectory()
    {
        return MeasureSettings::instance().getString(MeasureSettings::LAST_DIRECTORY);
    }
    // This is the camera's magnification in use, the configuration whose unit and dots per unit
    // the dialog rows show and edit.
    std::shared_ptr<Measure::Configuration> magnificationOf(const char* name)
    {
        return workspaceOf(name)->selectedConfiguration();
    }
    // The user picks this file in the next file dialog.
    void choose(const fs::path& path) { desktop->answer = QString::fromStdWString(app::path_to_wide(path)); }

    // Holds the fake views created in SetUp; it is reset only after the plug-in has been torn
    // down.
    std::unique_ptr<DialogContext> dialogs;
    // Scripted file chooser shared with the qt_context. It records the caption, start directory,
    // filter and options of the last chooser.
    std::shared_ptr<FakeDesktopServices> desktop;
    // Temporary folder that each test starts in as the last directory.
    fs::path dir;
};

// Row order of the microscope dialog.
enum MicroscopeRow {
    // Each value is an index into the dialog's rows, in the order the first test asserts, so
    // view.at<T>(kX) reaches that row; a row added to the dialog shifts every later index.
    kMicroscopes,
    kMagnifications,
    // The calibration unit and the microscope unit (kUnit) are two lists over the same
    // magnification unit, and a choice in either updates the other.
    kCalibrationUnit,
    kCalibrationButton,
    kLength,
    kDotsPerUnit,
    kUnit,
    kDecimalPlaces,
    kLoadSettings,
    kSaveSettings
};

// ---- microscope dialog

TEST_F(MeasureDialogTest, TheMicroscopeDialogShowsTheCurrentCamerasMicroscopesInItsRows)
{
    // A newly opened camera has the defaults this test reads: one microscope holding one "1x"
    // magnification.
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    EXPECT_EQ(view.title, L"Microscope");
    // The groups interleave, with the calibration rows sitting between microscope rows, so each
    // row's group is checked on its own rather than as a block.
    const std::vector<std::pair<std::wstring, std::wstring>> layout = {
        {L"Microscope", L"Microscopes"},   {L"Microscope", L"Magnification"},
        {L"Calibration", L"Unit"},         {L"Calibration", L"Calibration"},
        {L"Calibration", L"Length"},       {L"Calibration", L"Pixels per unit"},
        {L"Microscope", L"Unit"},          {L"Microscope", L"Decimal places"},
        {L"Microscope", L"Load Settings"}, {L"Microscope", L"Save Settings"}};
    ASSERT_EQ(view.rows.size(), layout.size());
    for (size_t i = 0; i < layout.size(); ++i) {
        EXPECT_EQ(view.rows[i].group, layout[i].first) << i;
        EXPECT_EQ(view.rows[i].label, layout[i].second) << i;
    }
    // Only the Microscope group starts expanded; the appearance dialog, by contrast, expands all
    // of its groups.
    EXPECT_EQ(view.expanded, std::vector<std::wstring>{L"Microscope"});
    // Building the dialog raises it once. A later press that finds the dialog open raises it
    // again, which makes this count 2.
    EXPECT_EQ(view.raises, 1);

    const auto microscopes = view.at<FakeEditableListRow>(kMicroscopes);
    EXPECT_EQ(microscopes->items, std::vector<std::wstring>{L"Microscope 1"});
    EXPECT_EQ(microscopes->current, L"Microscope 1");
    EXPECT_EQ(view.at<FakeEditableListRow>(kMagnifications)->items, std::vector<std::wstring>{L"1x"});
    // The default unit text "cm" shows as Centimeter in both lists.
    EXPECT_EQ(view.at<FakeChoiceRow>(kUnit)->current, L"Centimeter");
    EXPECT_EQ(view.at<FakeChoiceRow>(kCalibrationUnit)->current, L"Centimeter");
    // The unit list offers 13 entries, the same in both unit rows.
    EXPECT_EQ(view.at<FakeChoiceRow>(kUnit)->items.size(), 13u);
    EXPECT_EQ(view.at<FakePushRow>(kCalibrationButton)->buttonText, L"Start");
    const auto length = view.at<FakeTextRow>(kLength);
    // Before any calibration has run, the length row is empty, disabled and read-only.
    EXPECT_EQ(length->value, L"");
    EXPECT_FALSE(length->enabled);
    EXPECT_TRUE(length->readOnly);
    // The default of 100 dots per unit shows with no decimal point.
    EXPECT_EQ(view.at<FakeTextRow>(kDotsPerUnit)->value, L"100");
    EXPECT_FALSE(view.at<FakeTextRow>(kDotsPerUnit)->readOnly);
    EXPECT_EQ(view.at<FakeIntRow>(kDecimalPlaces)->value, 2);
    // A maximum of 6 decimal places is what clamps the 9 typed in the next test down to 6.
    EXPECT_EQ(view.at<FakeIntRow>(kDecimalPlaces)->maximum, 6);
    EXPECT_EQ(view.at<FakePushRow>(kLoadSettings)->buttonText, L"Load Settings");
    EXPECT_EQ(view.at<FakePushRow>(kSaveSettings)->buttonText, L"Save Settings");
    EXPECT_EQ(view.at<FakePushRow>(kSaveSettings)->labelText, L"");
}

TEST_F(MeasureDialogTest, MicroscopesAreAddedRenamedAndRemovedThroughTheirList)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    const auto ws = workspaceOf(kHdName);
    auto* microscopes = view.at<FakeEditableListRow>(kMicroscopes);
    auto* magnifications = view.at<FakeEditableListRow>(kMagnifications);

    // The only microscope cannot be removed, so the list keeps one entry.
    microscopes->remove();
    EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Microscope 1"}) << "the last one stays";

    // Give the first microscope a second magnification, selected, so a switch shows.
    magnifications->add();
    // Adding selects the new magnification, so the rename applies to it and it becomes the
    // configuration in use.
    magnifications->rename(L"40x");
    EXPECT_EQ(ws->selectedConfiguration()->name(), L"40x");

    // A new microscope is named "New item0", becomes selected and brings one default "1x"
    // magnification, so the magnification list refills with only that.
    microscopes->add();
    EXPECT_EQ(ws->microscopeNames(), (std::vector<std::wstring>{L"Microscope 1", L"New item0"}));
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"New item0");
    EXPECT_EQ(magnifications->items, std::vector<std::wstring>{L"1x"});
    EXPECT_EQ(ws->selectedConfiguration()->name(), L"1x");

    // A name another microscope already has is refused. The row is marked invalid and the stored
    // name stays as it was.
    microscopes->rename(L"Microscope 1");
    EXPECT_FALSE(microscopes->nameValid);
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"New item0") << "a name another one has is refused";
    microscopes->rename(L"Stereo");
    EXPECT_EQ(ws->microscopeNames(), (std::vector<std::wstring>{L"Microscope 1", L"Stereo"}));

    // Going back shows the first one's magnifications with its selected one,
    // which the refill of the list does not change.
    microscopes->select(L"Microscope 1");
    EXPECT_EQ(magnifications->items, (std::vector<std::wstring>{L"1x", L"40x"}));
    EXPECT_EQ(magnifications->current, L"40x");
    EXPECT_EQ(ws->selectedConfiguration()->name(), L"40x");

    // Removing the selected one selects the next first.
    microscopes->remove();
    EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Stereo"});
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Stereo");
    EXPECT_EQ(microscopes->current, L"Stereo");
}

TEST_F(MeasureDialogTest, SelectingAMagnificationShowsItsUnitDecimalsAndDotsPerUnit)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto first = magnificationOf(kHdName);
    // These values are set before the dialog opens, so the first fill of the rows reads them.
    first->unitParameter->setValue(L"Inch");
    first->dotsPerUnitParameter->setValue(8.123456789);
    FakePropertyView& view = openMicroscopeDialog();
    auto* magnifications = view.at<FakeEditableListRow>(kMagnifications);

    // A new magnification takes the defaults (unit text "cm", 100 dots per unit) and is selected,
    // so the rows show those values.
    magnifications->add();
    const auto added = magnificationOf(kHdName);
    EXPECT_EQ(added->name(), L"New item0");
    EXPECT_EQ(added->unitName(), L"cm");
    EXPECT_FLOAT_EQ(added->dotsPerUnit(), 100.0f);
    EXPECT_EQ(view.at<FakeChoiceRow>(kUnit)->current, L"Centimeter");
    EXPECT_EQ(view.at<FakeTextRow>(kDotsPerUnit)->value, L"100");

    // 9 is above the row's maximum of 6 and is stored as 6.
    view.at<FakeIntRow>(kDecimalPlaces)->setValue(9);
    EXPECT_EQ(added->decimalPlanes(), 6);

    // Selecting "1x" again makes it the configuration in use and fills both unit lists, the
    // decimals and the dots per unit from it.
    magnifications->select(L"1x");
    EXPECT_EQ(magnificationOf(kHdName), first);
    EXPECT_EQ(view.at<FakeChoiceRow>(kUnit)->current, L"Inch");
    EXPECT_EQ(view.at<FakeChoiceRow>(kCalibrationUnit)->current, L"Inch");
    EXPECT_EQ(view.at<FakeIntRow>(kDecimalPlaces)->value, 2);
    // 8.123456789 is displayed as 8.123457, rounded at the sixth decimal, while the stored value
    // keeps every digit.
    EXPECT_EQ(view.at<FakeTextRow>(kDotsPerUnit)->value, L"8.123457");
    EXPECT_DOUBLE_EQ(first->dotsPerUnitParameter->value(), 8.123456789) << "shown, not stored back";
    EXPECT_EQ(added->decimalPlanes(), 6) << "showing the other one's places stores nothing into this one";

    // With two magnifications, removing the selected one leaves one.
    magnifications->remove();
    EXPECT_EQ(workspaceOf(kHdName)->selectedMicroscope()->magnifications().size(), 1u);
}

TEST_F(MeasureDialogTest, AUnitChangeConvertsDotsPerUnitOnceWhicheverListIsUsed)
{
    // The same scenario runs once through each unit list, and the trace tells which list a failure
    // came from.
    for (const MicroscopeRow used : {kUnit, kCalibrationUnit}) {
        SCOPED_TRACE(used == kUnit ? "microscope page" : "calibration page");
        ASSERT_TRUE(host->openAndShow(kHdName));
        const auto m = magnificationOf(kHdName);
        m->unitParameter->setValue(L"Millimeter");
        m->dotsPerUnitParameter->setValue(10.0);
        FakePropertyView& view = openMicroscopeDialog();
        auto* list = view.at<FakeChoiceRow>(used);
        auto* other = view.at<FakeChoiceRow>(used == kUnit ? kCalibrationUnit : kUnit);

        // A micrometer is 1/1000 of a millimeter, so the count per unit divides by 1000: 10
        // becomes 0.01, shown as "0.01", and the other list follows.
        list->choose(L"Micrometer");
        EXPECT_EQ(m->unitName(), L"Micrometer");
        EXPECT_FLOAT_EQ(m->dotsPerUnit(), 10.0f / 1000.0f);
        EXPECT_EQ(other->current, L"Micrometer");
        EXPECT_EQ(view.at<FakeTextRow>(kDotsPerUnit)->value, L"0.01");

        // Changing back multiplies by 1000 and gives 10 again up to float rounding, which is why
        // this check uses a tolerance.
        other->choose(L"Millimeter");
        EXPECT_EQ(m->unitName(), L"Millimeter");
        EXPECT_NEAR(m->dotsPerUnit(), 10.0f, 1e-5f);
        EXPECT_EQ(list->current, L"Millimeter");

        // "cm" already reads as Centimeter: nothing to convert.
        m->unitParameter->setValue(L"cm");
        m->dotsPerUnitParameter->setValue(100.0);
        list->choose(L"Centimeter");
        // The unit text stays "cm": choosing the name it already reads as changes neither the unit
        // nor the dots per unit.
        EXPECT_EQ(m->unitName(), L"cm");
        EXPECT_FLOAT_EQ(m->dotsPerUnit(), 100.0f);

        // Closing the dialog and the camera, then ticking, lets the next round open the camera
        // afresh and build a new dialog for dialog() to return.
        dialog().close();
        host->model->close_device();
        host->tick();
    }
}

// The calibration in use is the last figure the dots-per-unit field took:
// never a text it refuses, nor a figure such a text passed on the way (the
// "1e9" of "1e99"). The camera's file keeps it as typed, for the next start.
TEST_F(MeasureDialogTest, ARefusedDotsPerUnitLeavesTheCalibrationInUseAndInTheFile)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    const auto ws = workspaceOf(kHdName);
    // With micrometers chosen, the file saved at the end has to reload with the µm abbreviation.
    view.at<FakeChoiceRow>(kUnit)->choose(L"Micrometer");
    auto* dots = view.at<FakeTextRow>(kDotsPerUnit);
    // Typing alone does not commit the figure; finish() does, and then the workspace holds 2.9.
    dots->type(L"2.9");
    dots->finish();
    // An exact comparison: the committed figure is the float nearest 2.9.
    ASSERT_EQ(ws->dotsPerUnit(), 2.9f);
    // 290 image pixels, what the scale bar and the labels divide by 2.9.
    const auto line = std::make_shared<Measure::LineObject>(ws.get(), Points{{100, 300}, {390, 300}});
    ws->addObject(line);
    // 290 pixels divided by 2.9 pixels per micrometer gives a line length of 100.
    ASSERT_FLOAT_EQ(line->length(), 100.0f);

    // Refused inputs: an overflowing figure, a negative one, zero, NaN, an empty field, one below
    // the smallest normal float, and text that does not parse.
    for (const wchar_t* text : {L"1e99", L"-1", L"0", L"nan", L"", L"1e-40", L"2,9,"}) {
        const std::string what = app::wide_to_utf8(text);
        dots->type(text);
        // Each of these is flagged as soon as it is typed, and neither the calibration nor the
        // measured length moves.
        EXPECT_FALSE(dots->valid) << what;
        EXPECT_EQ(ws->dotsPerUnit(), 2.9f) << what;
        EXPECT_FLOAT_EQ(line->length(), 100.0f) << what;
        // Return, or the focus leaving: the field shows what is in use.
        dots->finish();
        EXPECT_EQ(dots->value, L"2.9") << what;
        EXPECT_TRUE(dots->valid) << what;
    }
    // A refused text goes back to the figure in use when the edit began: the
    // one the user finished last.
    dots->type(L"5.8");
    dots->finish();
    dots->type(L"5.8e");
    EXPECT_EQ(ws->dotsPerUnit(), 5.8f);
    EXPECT_FLOAT_EQ(line->length(), 50.0f);
    // 2.9 is committed again, so the file check below knows which figure was last accepted.
    dots->type(L"2.9");
    dots->finish();

    // Still red when the camera closes, as when the program ends.
    dots->type(L"1e99");
    // The path is read while the camera is still open, before close_device.
    const fs::path own = app::path_from_wide(ws->configurationFilePath());
    host->model->close_device();
    host->tick();
    const std::string saved = read_file(own);
    // The trailing comma pins where the number ends, so a saved 2.95 or a partly typed figure
    // would not match.
    EXPECT_NE(saved.find("\"dots-per-unit\": 2.9,"), std::string::npos) << saved;
    ASSERT_TRUE(host->openAndShow(kHdName));
    // Reopening the camera reads back both the committed figure and the micrometer unit.
    EXPECT_EQ(workspaceOf(kHdName)->dotsPerUnit(), 2.9f);
    EXPECT_EQ(workspaceOf(kHdName)->unitAbbreviation(), L"\u00B5m");
}

TEST_F(MeasureDialogTest, PressingAgainRefreshesTheOpenDialogAndAnotherCameraRefillsIt)
{
    ASSERT_TRUE(host->openAndShow(kSdName));
    // The SD camera gets a second microscope, so switching to it visibly refills the dialog with a
    // different list.
    workspaceOf(kSdName)->addMicroscope(L"Inverted");
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    auto* microscopes = view.at<FakeEditableListRow>(kMicroscopes);
    EXPECT_EQ(microscopes->items, std::vector<std::wstring>{L"Microscope 1"});

    // This microscope is added outside the dialog; the press below is what refills the list with
    // it.
    workspaceOf(kHdName)->addMicroscope(L"Added elsewhere");
    // The dialog is already open, so the press raises and refills that view instead of creating a
    // second one.
    button(L"Microscope").click();
    EXPECT_EQ(dialogs->views.size(), 1u) << "one dialog";
    EXPECT_EQ(view.raises, 2);
    EXPECT_EQ(microscopes->items, (std::vector<std::wstring>{L"Microscope 1", L"Added elsewhere"}));
    EXPECT_EQ(workspaceOf(kHdName)->selectedMicroscope()->name(), L"Microscope 1")
        << "a refill selects nothing";

    // Switching the current camera refills the same dialog with that camera's microscopes, and its
    // selection stays on the first microscope.
    host->select(kSdName);
    EXPECT_EQ(microscopes->items, (std::vector<std::wstring>{L"Microscope 1", L"Inverted"}));
    EXPECT_EQ(workspaceOf(kSdName)->selectedMicroscope()->name(), L"Microscope 1");

    // Closed, the next press builds a new one; without a camera none stays open.
    view.close();
    button(L"Microscope").click();
    ASSERT_EQ(dialogs->views.size(), 2u);
    host->model->close_all_devices();
    host->tick();
    EXPECT_FALSE(dialog().open);
}

// These two need the calibration handlers of the calibration rows.
TEST_F(MeasureDialogTest, CalibrationOpeningTheDialogAgainCancelsARunningCalibration)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    // Start begins a calibration, which adds one line object to the camera.
    view.at<FakePushRow>(kCalibrationButton)->push();
    ASSERT_TRUE(plugin().calibration.active);
    ASSERT_EQ(objectsOf(kHdName).size(), 1u) << "the calibration line";
    // Pressing the toolbar button during a calibration ends it: the line is gone, the button reads
    // Start again and the microscopes list is enabled.
    button(L"Microscope").click();
    EXPECT_FALSE(plugin().calibration.active);
    EXPECT_TRUE(objectsOf(kHdName).empty());
    EXPECT_EQ(view.at<FakePushRow>(kCalibrationButton)->buttonText, L"Start");
    EXPECT_TRUE(view.at<FakeEditableListRow>(kMicroscopes)->enabled);
}

TEST_F(MeasureDialogTest, CalibrationClosingTheDialogRemovesARunningCalibrationLine)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    view.at<FakePushRow>(kCalibrationButton)->push();
    ASSERT_TRUE(plugin().calibration.active);
    // Closing the dialog ends the calibration and removes its line as well.
    view.close();
    EXPECT_FALSE(plugin().calibration.active);
    EXPECT_TRUE(objectsOf(kHdName).empty());
}

TEST_F(MeasureDialogTest, SettingsSaveAndLoadRoundTripThroughTheFileDialogs)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    view.at<FakeEditableListRow>(kMicroscopes)->add();
    // A non-ASCII name checks that the name survives the JSON file and the wide-string path
    // conversions.
    view.at<FakeEditableListRow>(kMicroscopes)->rename(L"Zoom Ω");
    // The file goes into a subfolder so that the last directory moves visibly from dir to dir/sub.
    const fs::path saved = dir / "sub" / "scopes.json";
    fs::create_directories(saved.parent_path());
    choose(saved);
    view.at<FakePushRow>(kSaveSettings)->push();
    EXPECT_EQ(desktop->lastCaption, "Save Measure Settings...");
    // The save chooser starts in the last directory that SetUp set.
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), app::path_to_wide(dir));
    EXPECT_EQ(desktop->lastPreselected, "JSON Files (*.json)");
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(lastDirectory(), app::path_to_wide(saved.parent_path()));

    // The added microscope is removed first, so the load has to bring it back.
    view.at<FakeEditableListRow>(kMicroscopes)->remove();
    EXPECT_EQ(workspaceOf(kHdName)->microscopeNames().size(), 1u);
    choose(saved);
    view.at<FakePushRow>(kLoadSettings)->push();
    EXPECT_EQ(desktop->lastCaption, "Load Measure Settings...");
    // The load chooser starts where the previous save left the last directory.
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), app::path_to_wide(saved.parent_path()));
    EXPECT_EQ(workspaceOf(kHdName)->microscopeNames(),
              (std::vector<std::wstring>{L"Microscope 1", L"Zoom Ω"}));
    EXPECT_EQ(view.at<FakeEditableListRow>(kMicroscopes)->items,
              (std::vector<std::wstring>{L"Microscope 1", L"Zoom Ω"}));
    // A successful load shows no message.
    EXPECT_TRUE(host->view->messageBoxes.empty());

    // Cancelled: nothing changes.
    desktop->answer.clear();
    MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, L"/elsewhere");
    view.at<FakePushRow>(kLoadSettings)->push();
    EXPECT_EQ(lastDirectory(), L"/elsewhere");
}

TEST_F(MeasureDialogTest, ABadSettingsFileIsReportedAndKeepsTheMicroscopes)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    // A second microscope is added so the checks can see that a failed load keeps both
    // microscopes.
    workspaceOf(kHdName)->addMicroscope(L"Kept");
    FakePropertyView& view = openMicroscopeDialog();
    // DPU is a placeholder; file_with puts a figure in its place, for example "0" gives
    // "dots-per-unit": 0 inside an otherwise well-formed file.
    const std::string magnification =
        R"({"decimal-planes": 2, "dots-per-unit": DPU, "name": "1x", "unit": "Millimeter"})";
    const auto file_with = [&](const std::string& dpu) {
        std::string m = magnification;
        // find() locates the three-letter placeholder and replace() swaps exactly those three
        // characters.
        m.replace(m.find("DPU"), 3, dpu);
        return R"({"microscopes": [{"magnifications": [)" + m +
               R"(], "name": "Bad", "selected-magnification": "1x"}], "selected-microscope": "Bad"})";
    };
    // Malformed JSON, a wrongly typed value, an empty file, and dots-per-unit values of zero and
    // below are all rejected the same way.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"malformed", "{\"microscopes\": ["},
        {"mistyped", file_with("\"ten\"")},
        {"empty", ""},
        {"zero dots per unit", file_with("0")},
        {"negative dots per unit", file_with("-3.5")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Message boxes are cleared for each case, so the count of one belongs to that case alone.
        host->view->messageBoxes.clear();
        const fs::path file = dir / "bad.json";
        // Every case overwrites the same file before choosing it.
        write_file(file, c.text);
        choose(file);
        view.at<FakePushRow>(kLoadSettings)->push();
        EXPECT_EQ(workspaceOf(kHdName)->microscopeNames(),
                  (std::vector<std::wstring>{L"Microscope 1", L"Kept"}));
        ASSERT_EQ(host->view->messageBoxes.size(), 1u);
        EXPECT_EQ(host->view->messageBoxes[0].title, L"Error");
        EXPECT_NE(host->view->messageBoxes[0].text.find(L"could not be loaded"), std::wstring::npos);
    }
}

// ---- appearance dialog

TEST_F(MeasureDialogTest, TheAppearanceDialogIsBuiltOnceAndAgainWithTheValuesOfItsTime)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    // The appearance dialog is built the same way, through createPropertyView.
    button(L"Appearance").click();
    FakePropertyView& first = dialog();
    EXPECT_EQ(first.title, L"Appearance");
    const std::vector<std::pair<std::wstring, std::wstring>> layout = {
        {L"Miscellaneous", L"Object text"},
        {L"Miscellaneous", L"Show measurements"},
        {L"Miscellaneous", L"Show scale bar"},
        {L"Miscellaneous", L"Scale Bar Alignment"},
        {L"Objects", L"Line width"},
        {L"Objects", L"Vertex size"},
        {L"Labels", L"Text colour"},
        {L"Labels", L"Border colour"},
        {L"Labels", L"Background colour"},
        {L"Labels", L"Font size"},
        {L"Measurands", L"Area"},
        {L"Measurands", L"Angle"},
        {L"Measurands", L"Width and height"},
        {L"Measurands", L"Perimeter"},
        {L"Measurands", L"Diameter"},
        {L"Measurands", L"Radius"},
        {L"Measurands", L"Length"}};
    ASSERT_EQ(first.rows.size(), layout.size());
    for (size_t i = 0; i < layout.size(); ++i) {
        EXPECT_EQ(first.rows[i].group, layout[i].first) << i;
        EXPECT_EQ(first.rows[i].label, layout[i].second) << i;
    }
    // Every group of this dialog starts expanded.
    EXPECT_TRUE(first.expandedAll);
    // Row 3 is the scale-bar alignment. Its items are the settings' own list, nine entries from
    // BottomLeft to TopRight.
    const auto alignment = first.at<FakeChoiceRow>(3);
    EXPECT_EQ(alignment->items, MeasureAppearanceSettings::scaleBarAlignments());
    EXPECT_EQ(alignment->items.front(), L"BottomLeft");
    EXPECT_EQ(alignment->items.back(), L"TopRight");
    EXPECT_EQ(alignment->items.size(), 9u);
    EXPECT_EQ(alignment->current, L"BottomLeft");
    // Row 9 is the label font size, with a minimum of 12.
    EXPECT_EQ(first.at<FakeIntRow>(9)->minimum, 12);
    // Row 8 is the background colour, held with FF in the top byte, the byte that the pick in a
    // later test forces to FF.
    EXPECT_EQ(first.at<FakeColourRow>(8)->colour, 0xFF2D2D30u);

    // A press while this dialog is open raises it; no second view is built.
    button(L"Appearance").click();
    EXPECT_EQ(dialogs->views.size(), 1u);
    EXPECT_EQ(first.raises, 2);

    // The rows write the settings at once.
    auto& settings = MeasureAppearanceSettings::instance();
    // Row 1, Show measurements, writes SHOW_OVERLAY, and row 16, Length, writes SHOW_LENGTH, as
    // the checks below read.
    first.at<FakeSwitchRow>(1)->setValue(false);
    alignment->choose(L"TopCenter");
    first.at<FakeSwitchRow>(16)->setValue(false);
    first.at<FakeIntRow>(9)->setValue(20);
    EXPECT_FALSE(settings.getBool(MeasureAppearanceSettings::SHOW_OVERLAY));
    EXPECT_EQ(settings.getList(MeasureAppearanceSettings::SCALE_BAR_ALIGNMENT), L"TopCenter");
    EXPECT_FALSE(settings.getBool(MeasureAppearanceSettings::SHOW_LENGTH));
    EXPECT_EQ(settings.getInt(MeasureAppearanceSettings::FONT_SIZE), 20);
    // Changing the font size marks the camera's label style for a redraw.
    EXPECT_TRUE(workspaceOf(kHdName)->labelStyleDirty());

    // A setting changed while the dialog is closed shows up in the next dialog, which is built
    // from the settings at that time.
    first.close();
    settings.setBool(MeasureAppearanceSettings::SHOW_SCALE_BAR, false);
    button(L"Appearance").click();
    ASSERT_EQ(dialogs->views.size(), 2u);
    FakePropertyView& second = dialog();
    EXPECT_FALSE(second.at<FakeSwitchRow>(1)->value);
    EXPECT_FALSE(second.at<FakeSwitchRow>(2)->value);
    EXPECT_EQ(second.at<FakeChoiceRow>(3)->current, L"TopCenter");
    EXPECT_EQ(second.at<FakeIntRow>(9)->value, 20);
}

TEST_F(MeasureDialogTest, TheObjectTextRowFollowsTheSelectionAndEditsTheAnnotation)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    // The Annotation tool places an annotation at the clicked point, so it is the newest object.
    button(L"Annotation").click();
    clickImage(kHdName, {400, 400});
    const auto annotation = std::dynamic_pointer_cast<Measure::AnnotationObject>(objectsOf(kHdName).back());
    ASSERT_NE(annotation, nullptr);
    const ObjectPtr line = drawLine(kHdName, {700, 300}, {1000, 300});
    const auto ws = workspaceOf(kHdName);

    plugin().selectObject(ws, line, false);
    button(L"Appearance").click();
    // Row 0, the object text, is empty, disabled and read-only while a non-annotation object is
    // selected.
    auto* text = dialog().at<FakeTextRow>(0);
    EXPECT_EQ(text->value, L"");
    EXPECT_FALSE(text->enabled);
    EXPECT_TRUE(text->readOnly);

    // Changing the selection updates the open row in place, without reopening the dialog.
    plugin().selectObject(ws, annotation, false);
    EXPECT_EQ(text->value, annotation->text());
    EXPECT_TRUE(text->enabled);
    EXPECT_FALSE(text->readOnly);

    // Keystroke by keystroke, any script, kept as typed.
    const std::wstring typed = L"Größe 測定 ✓";
    // Clearing first lets the loop type one character at a time, each step written straight into
    // the annotation.
    text->setText(L"");
    for (size_t n = 1; n <= typed.size(); ++n) {
        text->setText(typed.substr(0, n));
        EXPECT_EQ(annotation->text(), typed.substr(0, n));
    }
    // The text is saved as UTF-8 under "userText", matching what was typed.
    nlohmann::json saved;
    annotation->toJson(saved);
    EXPECT_EQ(saved["userText"].get<std::string>(), app::wide_to_utf8(typed));

    // Selecting the line empties the row, but that emptying does not reach the annotation.
    plugin().selectObject(ws, line, false);
    EXPECT_EQ(text->value, L"");
    EXPECT_FALSE(text->enabled);
    EXPECT_EQ(annotation->text(), typed) << "emptying the row for a line leaves the annotation";
    plugin().selectObject(ws, annotation, false);
    EXPECT_EQ(text->value, typed);
}

TEST_F(MeasureDialogTest, LineWidthReachesEveryObjectOfEveryCameraAndPickedColoursAreOpaque)
{
    ASSERT_TRUE(host->openAndShow(kSdName));
    // The SD camera's line checks that the width also reaches a camera that is not the current
    // one.
    drawLine(kSdName, {100, 100}, {300, 100});
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    drawLine(kHdName, {700, 500}, {1000, 500});
    button(L"Appearance").click();
    FakePropertyView& view = dialog();

    // Row 4, line width, applies to every measure object of every open camera.
    view.at<FakeIntRow>(4)->setValue(10);
    for (const char* name : {kSdName, kHdName})
        for (const auto& object : objectsOf(name)) {
            const auto measured = std::dynamic_pointer_cast<Measure::MeasureObject>(object);
            ASSERT_NE(measured, nullptr);
            EXPECT_FLOAT_EQ(measured->appearance().lineWidth, 10.0f) << name;
        }

    auto& settings = MeasureAppearanceSettings::instance();
    // A stored colour with alpha 0x40 is set first, so the pick's effect on alpha is visible.
    settings.setInt64(MeasureAppearanceSettings::ANNOTATION_BACK_COLOR, 0x40102030);
    // The pick carries alpha 00 but is stored as 0xFF123456: picked colours are made opaque.
    view.at<FakeColourRow>(8)->pick(0x00123456);
    const int64_t stored = settings.getInt(MeasureAppearanceSettings::ANNOTATION_BACK_COLOR);
    // Only the low 32 bits are compared, because the stored value is sign-extended.
    EXPECT_EQ(static_cast<uint32_t>(stored & 0xFFFFFFFF), 0xFF123456u);
    // 0xFF123456 read as a signed 32-bit value is -15584170, so the 64-bit value is negative.
    EXPECT_LT(stored, 0) << "kept sign-extended";
}

// ---- file dialogs

TEST_F(MeasureDialogTest, SavingANewNameAppendsTheExtensionAndAsksNothing)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    const fs::path folder = dir / "D";
    fs::create_directories(folder);
    // The chosen name has no extension; the save appends .qrmo, asks nothing because the file is
    // new, and moves the last directory to D.
    choose(folder / "measurements");
    button(L"Save").click();
    EXPECT_EQ(desktop->lastCaption, "Save Measurements...");
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), app::path_to_wide(dir));
    EXPECT_EQ(desktop->lastPreselected, "Quorel Objects Files (*.qrmo)");
    EXPECT_TRUE(fs::exists(folder / "measurements.qrmo"));
    EXPECT_TRUE(host->view->questions.empty());
    EXPECT_EQ(lastDirectory(), app::path_to_wide(folder));
}

TEST_F(MeasureDialogTest, AnExistingFileIsReplacedOnlyAfterAQuestionWithItsNameOnly)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    const fs::path folder = dir / "D";
    fs::create_directories(folder);
    for (const char* file : {"old.qrmo", "old.csv"}) {
        SCOPED_TRACE(file);
        // The same checks run for a saved objects file and an exported CSV file, each picking its
        // button.
        const bool csv = fs::path(file).extension() == ".csv";
        write_file(folder / file, "old");
        host->view->questions.clear();
        // The last directory is reset each round, because the first round's answer moved it to D.
        MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, app::path_to_wide(dir));
        choose(folder / file);
        // The first press is answered No.
        host->view->answerYes = false;
        // The options are reset so the check reads what this press passed to the chooser.
        desktop->lastSaveOptions = {};
        button(csv ? L"Export CSV" : L"Save").click();
        // Asked once: the plug-in asks, the file dialog and the context do not.
        EXPECT_TRUE(desktop->lastSaveOptions.testFlag(QFileDialog::DontConfirmOverwrite));
        EXPECT_TRUE(desktop->overwriteQuestions.empty());
        ASSERT_EQ(host->view->questions.size(), 1u);
        // Asked as the snapshot's replace question is.
        EXPECT_EQ(host->view->questions[0].title, L"Confirm replace");
        // The question names the file by its name only, not by its full path.
        EXPECT_EQ(
            host->view->questions[0].text,
            app::utf8_to_wide(std::string("\"") + file + "\" already exists.\nDo you want to replace it?"));
        // After No, the old content is untouched.
        EXPECT_EQ(read_file(folder / file), "old");
        EXPECT_EQ(lastDirectory(), app::path_to_wide(folder)) << "No still moves the folder";

        // After Yes, the same press replaces the file.
        host->view->answerYes = true;
        button(csv ? L"Export CSV" : L"Save").click();
        EXPECT_NE(read_file(folder / file), "old");
    }
}

// Another program moves a file onto the name while the replace question is
// open: the user's Yes was for the file asked about, so the newcomer is not
// replaced but asked about anew. No keeps it whole and writes nothing; Yes
// replaces it. The same for objects, CSV and microscope settings (whose
// first question the file dialog's context asks).
TEST_F(MeasureDialogTest, AFileMovedOntoTheNameWhileTheQuestionIsOpenIsReplacedOnlyWhenAgreedAgain)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    FakePropertyView& microscopes = openMicroscopeDialog();
    const struct {
        const char* what;
        const char* file;
        std::function<void()> press;
        // When true, the first question comes from the file dialog's context; otherwise the
        // plug-in asks both questions.
        bool contextAsks; // the first question is the file dialog's
        // A text found only in that kind of output, used to tell a written file from the other
        // program's file.
        const char* written;
    } rows[] = {
        {"objects", "obj.qrmo", [&] { button(L"Save").click(); }, false, "\"objects\""},
        {"CSV", "out.csv", [&] { button(L"Export CSV").click(); }, false, "\"Object Type\""},
        {"microscope settings", "scopes.json", [&] { microscopes.at<FakePushRow>(kSaveSettings)->push(); },
         true, "\"microscopes\""},
    };
    for (const auto& row : rows) {
        for (const bool again : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (again ? ", agreed again" : ", kept"));
            // Each run gets a new folder, so names_in sees only this run's files.
            const fs::path folder = make_temp_dir("moved_onto");
            const fs::path file = folder / row.file;
            write_file(file, "asked about");
            // This writes another file and renames it onto the chosen name, replacing the file the
            // user was asked about.
            const auto moveOnto = [&] {
                write_file(folder / "incoming", "theirs");
                fs::rename(folder / "incoming", file);
            };
            host->view->questions.clear();
            host->view->messageBoxes.clear();
            desktop->overwriteQuestions.clear();
            desktop->allowOverwrite = true;
            // For microscope settings the move happens while the context is asking, and the
            // context's answer allows the overwrite.
            desktop->whileAskingOverwrite = row.contextAsks ? std::function<void()>(moveOnto) : nullptr;
            // For objects and CSV, the first plug-in question makes the move and answers Yes.
            // Every later question, including the renewed question for the settings row, answers
            // with this round's choice.
            host->view->answering = [&](const std::wstring&) {
                if (!row.contextAsks && host->view->questions.size() == 1) {
                    moveOnto();
                    return true;
                }
                return again;
            };
            choose(file);
            row.press();

            // Only the settings save goes through the context's question, once.
            EXPECT_EQ(desktop->overwriteQuestions.size(), row.contextAsks ? 1u : 0u);
            const std::wstring askedAgain = app::utf8_to_wide(
                "\"" + std::string(row.file) +
                "\" was not written: another file took its name after you chose it. That file is "
                "kept.\nDo you want to replace it?");
            ASSERT_FALSE(host->view->questions.empty());
            EXPECT_EQ(host->view->questions.back().text, askedAgain);
            // Settings see one plug-in question, the renewed one; objects and CSV see two, the
            // first and the renewed one.
            EXPECT_EQ(host->view->questions.size(), row.contextAsks ? 1u : 2u);
            // Agreeing again writes this program's output; declining keeps the other program's
            // file.
            if (again) {
                EXPECT_NE(read_file(file).find(row.written), std::string::npos) << read_file(file);
            } else {
                EXPECT_EQ(read_file(file), "theirs");
            }
            // Only the chosen name remains in the folder, whichever way the question was answered.
            EXPECT_EQ(quorel::test::names_in(folder), std::set<std::string>{row.file})
                << "no temporary is left";
            EXPECT_TRUE(host->view->messageBoxes.empty());
        }
    }
    // The handler captures this loop's locals by reference, so it is cleared once the loop ends.
    host->view->answering = nullptr;
}

TEST_F(MeasureDialogTest, MeasurementsAreSavedClearedAndLoadedBackAndExportedAsQuotedCsv)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    const fs::path d = dir / "D";
    const fs::path e = dir / "E";
    fs::create_directories(d);
    fs::create_directories(e);

    choose(d / "export.csv");
    button(L"Export CSV").click();
    EXPECT_EQ(desktop->lastCaption, "Export CSV...");
    EXPECT_EQ(desktop->lastPreselected, "Text CSV (*.csv)");
    const std::string csv = read_file(d / "export.csv");
    // The export quotes every CSV field, the header included.
    EXPECT_EQ(csv.substr(0, csv.find('\n')), R"("Object Type","Unit of Measurement","ID","Value","Unit")");
    EXPECT_NE(csv.find(R"("Line","Length",)"), std::string::npos) << csv;

    // The objects are saved into E, which moves the last directory to E.
    choose(e / "objects.qrmo");
    button(L"Save").click();
    EXPECT_EQ(lastDirectory(), app::path_to_wide(e));
    // The last directory is then set to D, so the load's start folder and the unchanged folder
    // after loading can be told apart from E.
    MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, app::path_to_wide(d));

    const auto ws = workspaceOf(kHdName);
    // The length is recorded before the only object is deleted, to compare against the loaded
    // copy.
    const auto length = std::dynamic_pointer_cast<Measure::LineObject>(ws->objects().front())->length();
    ws->select(ws->objects().front(), false);
    ws->deleteSelected();
    ASSERT_TRUE(ws->objects().empty());

    choose(e / "objects.qrmo");
    button(L"Load").click();
    EXPECT_EQ(desktop->lastCaption, "Load Objects");
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), app::path_to_wide(d));
    EXPECT_EQ(desktop->lastPreselected, "Quorel Objects Files (*.qrmo)");
    ASSERT_EQ(ws->objects().size(), 1u);
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<Measure::LineObject>(ws->objects().front())->length(), length);
    // Unlike a save, loading does not move the last directory.
    EXPECT_EQ(lastDirectory(), app::path_to_wide(d)) << "loading leaves the folder";
    EXPECT_TRUE(host->view->messageBoxes.empty());
}

// Measurements loaded on a camera whose image has another size are stretched
// onto it: the user is told the file, both sizes and what that did to the
// lengths and angles, and the log says so. A file of the same size loads
// without a word.
TEST_F(MeasureDialogTest, MeasurementsFittedToAnotherImageSizeAreToldWithBothSizes)
{
    ASSERT_TRUE(host->openAndShow(kSdName));
    const auto sd = workspaceOf(kSdName);
    // The line spans 400 by 300 pixels, a length of 500.
    sd->addObject(std::make_shared<Measure::LineObject>(sd.get(), Points{{100, 100}, {500, 400}}));
    sd->addObject(
        std::make_shared<Measure::AngleObject>(sd.get(), Points{{200, 500}, {400, 300}, {700, 400}}));
    // Objects are read by position: index 0 is the line and index 1 is the angle, the order they
    // were added in.
    const auto length = [](const WorkspacePtr& ws) {
        return std::dynamic_pointer_cast<Measure::LineObject>(ws->objects().at(0))->length();
    };
    const auto angle = [](const WorkspacePtr& ws) {
        return std::dynamic_pointer_cast<Measure::AngleObject>(ws->objects().at(1))->angle();
    };
    // Lengths are calibrated: their factor tells.
    const float savedLength = length(sd);
    const float savedAngle = angle(sd);
    choose(dir / "sd.qrmo");
    button(L"Save").click();

    // Across 1280x960 to 1920x1080 the image grows 1.5 times across and 1.125 times down, so the
    // line becomes hypot(600, 337.5) = 688.4 pixels, a factor of about 1.377, and the angle
    // changes.
    const struct {
        const char* what;
        const char* camera;
        kyrgx::Vec2<int> size; // the camera's image size when loading
        float lengthFactor;
        bool sameAngle;
        const wchar_t* note;
        const char* logged;
    } cases[] = {
        {"the size it was saved on", kSdName, {1280, 960}, 1.0f, true, L"", ""},
        {"half the size",
         kSdName,
         {640, 480},
         0.5f,
         true,
         L"The measurements in \"sd.qrmo\" were saved on a 1280x960 image and have been fitted to this "
         L"camera's 640x480 image: every length is 0.5 times what was saved; angles are unchanged.",
         "were saved on a 1280x960 image and are fitted to 640x480: lengths x0.5, angles unchanged."},
        {"another shape",
         kHdName,
         {1920, 1080},
         std::hypot(400.0f * 1.5f, 300.0f * 1.125f) / 500.0f,
         false,
         L"The measurements in \"sd.qrmo\" were saved on a 1280x960 image and have been fitted to this "
         L"camera's 1920x1080 image, which is 1.5 times as wide and 1.125 times as high: lengths and angles "
         L"changed.",
         "were saved on a 1280x960 image and are fitted to 1920x1080: lengths and angles changed "
         "(x1.5 across, x1.125 down)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The HD camera is opened only the first time a case needs it.
        if (!host->cameraNamed(c.camera)) {
            ASSERT_TRUE(host->openAndShow(c.camera));
        }
        host->select(c.camera);
        const auto camera = host->cameraNamed(c.camera);
        // The video format is changed only when the width differs, and the tick applies it before
        // the checks.
        if (camera->videoformat().width != c.size.x) {
            host->model->set_videoformat(camera->videoformat().pixelformat, c.size);
            host->live(c.camera)->setImageSize(c.size.x, c.size.y);
            host->tick();
        }
        ASSERT_EQ(camera->videoformat().width, c.size.x);
        ASSERT_EQ(camera->videoformat().height, c.size.y);
        host->view->messageBoxes.clear();
        // Captures the log output of this load, so its warnings can be counted.
        LogCapture log;
        choose(dir / "sd.qrmo");
        button(L"Load").click();
        const auto ws = workspaceOf(c.camera);
        ASSERT_EQ(ws->objects().size(), 2u);
        // A factor rather than an absolute length is checked, because lengths are calibrated.
        EXPECT_NEAR(length(ws) / savedLength, c.lengthFactor, 1e-4f);
        if (c.sameAngle)
            EXPECT_NEAR(angle(ws), savedAngle, 0.001f);
        else
            EXPECT_GT(std::abs(angle(ws) - savedAngle), 1.0f);
        // An empty note marks the same-size case: no message and no warning.
        if (*c.note == L'\0') {
            EXPECT_TRUE(host->view->messageBoxes.empty());
            EXPECT_EQ(log.count(spdlog::level::warn), 0);
            continue;
        }
        ASSERT_EQ(host->view->messageBoxes.size(), 1u);
        EXPECT_EQ(host->view->messageBoxes[0].title, L"Information");
        EXPECT_EQ(host->view->messageBoxes[0].text, c.note);
        EXPECT_EQ(log.count(spdlog::level::warn, c.logged), 1);
    }
}

TEST_F(MeasureDialogTest, FileFailuresAreShownAndChangeNothing)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    const auto ws = workspaceOf(kHdName);
    const struct {
        const char* what;
        const wchar_t* button;
        fs::path file;
        std::wstring expected;
    } cases[] = {
        // The existence test itself fails: the reason is shown, nothing written.
        {"unanswerable existence test", L"Save", dir / (std::string(300, 'n') + ".qrmo"), L"cannot be told"},
        {"unanswerable existence test", L"Export CSV", dir / (std::string(300, 'n') + ".csv"),
         L"cannot be told"},
        // The file and the system's reason in words.
        {"save into a missing folder", L"Save", dir / "missing" / "a.qrmo",
         L"The measurements could not be saved to \"" + app::path_to_wide(dir / "missing" / "a.qrmo") +
             L"\".\n\nNo such file or directory"},
        {"export into a missing folder", L"Export CSV", dir / "missing" / "a.csv",
         L"The CSV file \"" + app::path_to_wide(dir / "missing" / "a.csv") +
             L"\" could not be written.\n\nNo such file or directory"},
        {"a broken objects file", L"Load", dir / "broken.qrmo", L"could not be loaded"},
        // The parser's message quotes the bytes that are not UTF-8.
        {"a Latin-1 objects file", L"Load", dir / "latin1.qrmo", L"ill-formed UTF-8 byte"},
    };
    // "points" is given as a string, so the file parses as JSON but cannot be read as objects.
    write_file(dir / "broken.qrmo", R"({"objects": [{"type": 1, "points": "no"}]})");
    write_file(dir / "latin1.qrmo", "{\"objects\": [{\"type\": 9, \"text\": \"Gr\xFC\xDF"
                                    "e\"}]}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->view->messageBoxes.clear();
        choose(c.file);
        button(c.button).click();
        ASSERT_EQ(host->view->messageBoxes.size(), 1u);
        EXPECT_EQ(host->view->messageBoxes[0].title, L"Error");
        EXPECT_NE(host->view->messageBoxes[0].text.find(c.expected), std::wstring::npos)
            << app::wide_to_utf8(host->view->messageBoxes[0].text);
        // The message shows no raw exception text.
        EXPECT_EQ(host->view->messageBoxes[0].text.find(L"what()"), std::wstring::npos);
        std::error_code error;
        // A failed save or export creates no file, and a failed load names the file in its
        // message.
        if (std::wstring(c.button) != L"Load") {
            EXPECT_FALSE(fs::exists(c.file, error)) << "nothing written";
        } else {
            EXPECT_NE(host->view->messageBoxes[0].text.find(app::path_to_wide(c.file)), std::wstring::npos)
                << "names the file";
        }
        // The drawn line remains the only object whatever failed.
        EXPECT_EQ(ws->objects().size(), 1u);
    }
}

} // namespace
} // namespace quorel::test
