// The microscope dialog: microscopes, magnifications, calibration and its settings files.

#include "MeasureDialogFixture.h"

namespace quorel::test {
namespace {

// Opening the dialog on a fresh camera must lay out exactly ten rows in this group and label
// order, expand only the Microscope group and bring the window to the front once. Every row then
// shows the default magnification's values.
TEST_F(MeasureDialogTest, TheMicroscopeDialogShowsTheCurrentCamerasMicroscopesInItsRows)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    EXPECT_EQ(view.title, L"Microscope");
    // The label Unit appears under both Microscope and Calibration, so a row is only told apart by
    // its group and label together.
    const std::vector<std::pair<std::wstring, std::wstring>> layout = {
        {L"Microscope", L"Microscopes"},   {L"Microscope", L"Magnification"},
        {L"Calibration", L"Unit"},         {L"Calibration", L"Calibration"},
        {L"Calibration", L"Length"},       {L"Calibration", L"Pixels per unit"},
        {L"Microscope", L"Unit"},          {L"Microscope", L"Decimal places"},
        {L"Microscope", L"Load Settings"}, {L"Microscope", L"Save Settings"}};
    ASSERT_EQ(view.rows.size(), layout.size());
    // The index goes with each failure, so a row that moved or went missing can be found.
    for (size_t i = 0; i < layout.size(); ++i) {
        EXPECT_EQ(view.rows[i].group, layout[i].first) << i;
        EXPECT_EQ(view.rows[i].label, layout[i].second) << i;
    }
    EXPECT_EQ(view.expanded, std::vector<std::wstring>{L"Microscope"});
    // Raises are counted. Pressing Microscope again on an open dialog raises it a second time, as
    // a later test checks.
    EXPECT_EQ(view.raises, 1);

    const auto microscopes = view.at<FakeEditableListRow>(kMicroscopes);
    EXPECT_EQ(microscopes->items, std::vector<std::wstring>{L"Microscope 1"});
    EXPECT_EQ(microscopes->current, L"Microscope 1");
    EXPECT_EQ(view.at<FakeEditableListRow>(kMagnifications)->items, std::vector<std::wstring>{L"1x"});
    // The default unit text "cm" shows as Centimeter in both lists.
    EXPECT_EQ(view.at<FakeChoiceRow>(kUnit)->current, L"Centimeter");
    EXPECT_EQ(view.at<FakeChoiceRow>(kCalibrationUnit)->current, L"Centimeter");
    // The unit list's size is fixed at 13 here, so adding or removing a unit also means changing
    // this figure.
    EXPECT_EQ(view.at<FakeChoiceRow>(kUnit)->items.size(), 13u);
    EXPECT_EQ(view.at<FakePushRow>(kCalibrationButton)->buttonText, L"Start");
    const auto length = view.at<FakeTextRow>(kLength);
    // Before any calibration the measured length is empty and the user can neither edit nor focus
    // it. Dots per unit, by contrast, is editable.
    EXPECT_EQ(length->value, L"");
    EXPECT_FALSE(length->enabled);
    EXPECT_TRUE(length->readOnly);
    // The default 100 dots per unit shows without decimals.
    EXPECT_EQ(view.at<FakeTextRow>(kDotsPerUnit)->value, L"100");
    EXPECT_FALSE(view.at<FakeTextRow>(kDotsPerUnit)->readOnly);
    EXPECT_EQ(view.at<FakeIntRow>(kDecimalPlaces)->value, 2);
    // Decimal places are capped at 6. The next test shows a higher figure clamped to it.
    EXPECT_EQ(view.at<FakeIntRow>(kDecimalPlaces)->maximum, 6);
    EXPECT_EQ(view.at<FakePushRow>(kLoadSettings)->buttonText, L"Load Settings");
    EXPECT_EQ(view.at<FakePushRow>(kSaveSettings)->buttonText, L"Save Settings");
    // The save button's label cell stays empty; only its button carries the text.
    EXPECT_EQ(view.at<FakePushRow>(kSaveSettings)->labelText, L"");
}

// Microscopes are driven through the editable list row, and each step is checked against the
// workspace's own list and selection.
TEST_F(MeasureDialogTest, MicroscopesAreAddedRenamedAndRemovedThroughTheirList)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    const auto ws = workspaceOf(kHdName);
    auto* microscopes = view.at<FakeEditableListRow>(kMicroscopes);
    auto* magnifications = view.at<FakeEditableListRow>(kMagnifications);

    // Removing the only microscope does nothing, so the workspace is never left without one here.
    microscopes->remove();
    EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Microscope 1"}) << "the last one stays";

    // Give the first microscope a second magnification, selected, so a switch shows.
    magnifications->add();
    // The rename applies to the magnification just added, which is the selected one, so it becomes
    // the selected configuration.
    magnifications->rename(L"40x");
    EXPECT_EQ(ws->selectedConfiguration()->name(), L"40x");

    // An added microscope is named New item0 and becomes selected. It comes with its own single 1x
    // magnification, so the selected configuration switches from 40x to 1x.
    microscopes->add();
    EXPECT_EQ(ws->microscopeNames(), (std::vector<std::wstring>{L"Microscope 1", L"New item0"}));
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"New item0");
    EXPECT_EQ(magnifications->items, std::vector<std::wstring>{L"1x"});
    EXPECT_EQ(ws->selectedConfiguration()->name(), L"1x");

    // A duplicate name is flagged invalid on the row and not stored, so the microscope keeps New
    // item0.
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
    // With Microscope 1 gone, Stereo is both the workspace's selection and the row's current item.
    EXPECT_EQ(ws->microscopeNames(), std::vector<std::wstring>{L"Stereo"});
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Stereo");
    EXPECT_EQ(microscopes->current, L"Stereo");
}

// The first magnification is given Inch and a long figure before the dialog opens, so the dialog's
// first fill must already show them.
TEST_F(MeasureDialogTest, SelectingAMagnificationShowsItsUnitDecimalsAndDotsPerUnit)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto first = magnificationOf(kHdName);
    first->unitParameter->setValue(L"Inch");
    first->dotsPerUnitParameter->setValue(8.123456789);
    FakePropertyView& view = openMicroscopeDialog();
    auto* magnifications = view.at<FakeEditableListRow>(kMagnifications);

    // A new magnification starts from the defaults, cm and 100, and does not copy the selected
    // one's Inch and 8.12.
    magnifications->add();
    const auto added = magnificationOf(kHdName);
    EXPECT_EQ(added->name(), L"New item0");
    EXPECT_EQ(added->unitName(), L"cm");
    EXPECT_FLOAT_EQ(added->dotsPerUnit(), 100.0f);
    EXPECT_EQ(view.at<FakeChoiceRow>(kUnit)->current, L"Centimeter");
    EXPECT_EQ(view.at<FakeTextRow>(kDotsPerUnit)->value, L"100");

    // A figure above the row's maximum is clamped: 9 is stored as 6.
    view.at<FakeIntRow>(kDecimalPlaces)->setValue(9);
    EXPECT_EQ(added->decimalPlanes(), 6);

    magnifications->select(L"1x");
    EXPECT_EQ(magnificationOf(kHdName), first);
    EXPECT_EQ(view.at<FakeChoiceRow>(kUnit)->current, L"Inch");
    EXPECT_EQ(view.at<FakeChoiceRow>(kCalibrationUnit)->current, L"Inch");
    EXPECT_EQ(view.at<FakeIntRow>(kDecimalPlaces)->value, 2);
    // The text is rounded to six decimals, 8.123456789 showing as 8.123457. Only the display is
    // rounded; the parameter keeps the full figure.
    EXPECT_EQ(view.at<FakeTextRow>(kDotsPerUnit)->value, L"8.123457");
    EXPECT_DOUBLE_EQ(first->dotsPerUnitParameter->value(), 8.123456789) << "shown, not stored back";
    EXPECT_EQ(added->decimalPlanes(), 6) << "showing the other one's places stores nothing into this one";

    // Removing the selected 1x leaves just the added magnification on the microscope.
    magnifications->remove();
    EXPECT_EQ(workspaceOf(kHdName)->selectedMicroscope()->magnifications().size(), 1u);
}

// The same checks run from each unit list. Each round opens the camera anew and closes dialog and
// device at its end, so no state carries into the next round.
TEST_F(MeasureDialogTest, AUnitChangeConvertsDotsPerUnitOnceWhicheverListIsUsed)
{
    for (const MicroscopeRow used : {kUnit, kCalibrationUnit}) {
        SCOPED_TRACE(used == kUnit ? "microscope page" : "calibration page");
        ASSERT_TRUE(host->openAndShow(kHdName));
        const auto m = magnificationOf(kHdName);
        m->unitParameter->setValue(L"Millimeter");
        m->dotsPerUnitParameter->setValue(10.0);
        FakePropertyView& view = openMicroscopeDialog();
        auto* list = view.at<FakeChoiceRow>(used);
        auto* other = view.at<FakeChoiceRow>(used == kUnit ? kCalibrationUnit : kUnit);

        // A micrometer is a thousandth of a millimeter, so 10 dots per millimeter become 10 / 1000
        // = 0.01 per micrometer. The other list follows the choice without converting a second
        // time.
        list->choose(L"Micrometer");
        EXPECT_EQ(m->unitName(), L"Micrometer");
        EXPECT_FLOAT_EQ(m->dotsPerUnit(), 10.0f / 1000.0f);
        EXPECT_EQ(other->current, L"Micrometer");
        EXPECT_EQ(view.at<FakeTextRow>(kDotsPerUnit)->value, L"0.01");

        // Choosing back in the other list converts once more: 0.01 × 1000 = 10. A tolerance is
        // used because the float round trip need not land exactly on 10.
        other->choose(L"Millimeter");
        EXPECT_EQ(m->unitName(), L"Millimeter");
        EXPECT_NEAR(m->dotsPerUnit(), 10.0f, 1e-5f);
        EXPECT_EQ(list->current, L"Millimeter");

        // "cm" already reads as Centimeter: nothing to convert.
        m->unitParameter->setValue(L"cm");
        m->dotsPerUnitParameter->setValue(100.0);
        list->choose(L"Centimeter");
        EXPECT_EQ(m->unitName(), L"cm");
        EXPECT_FLOAT_EQ(m->dotsPerUnit(), 100.0f);

        // Closing the dialog and the device, then ticking, lets the next round's openAndShow build
        // everything from scratch.
        dialog().close();
        host->model->close_device();
        host->tick();
    }
}

// The calibration in use is the last figure the dots-per-unit field took:
// never a text it refuses, nor a figure such a text passed on the way (the
// "1e9" of "1e99"). A refused text stays as typed, framed red with why, after
// the edit ends; an emptied field shows the figure in use again. The camera's
// file keeps the figure in use, for the next start.
TEST_F(MeasureDialogTest, ARefusedDotsPerUnitLeavesTheCalibrationInUseAndInTheFile)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    const auto ws = workspaceOf(kHdName);
    // Micrometer is chosen first so that, after the camera is reopened at the end, its
    // abbreviation can show the unit came back from the file.
    view.at<FakeChoiceRow>(kUnit)->choose(L"Micrometer");
    auto* dots = view.at<FakeTextRow>(kDotsPerUnit);
    // The comma is typed as a decimal separator and only finished once, so 2.9 becomes the figure
    // in use.
    dots->type(L"2,9");
    dots->finish();
    ASSERT_EQ(ws->dotsPerUnit(), 2.9f) << "a decimal comma is the point";
    // 290 image pixels, what the scale bar and the labels divide by 2.9.
    const auto line = std::make_shared<Measure::LineObject>(ws.get(), Points{{100, 300}, {390, 300}});
    ws->addObject(line);
    // The line spans 290 pixels, so at 2.9 pixels per unit it measures 290 / 2.9 = 100.
    ASSERT_FLOAT_EQ(line->length(), 100.0f);

    const struct {
        const wchar_t* typed;
        // Each key is resolved through Localization, so the check follows whatever words the
        // translation gives.
        const char* why; // key of the words
    } refused[] = {{L"1e99", "Fields/Refused/OutOfReach"},  {L"-1", "Fields/Refused/AboveZero"},
                   {L"0", "Fields/Refused/AboveZero"},      {L"nan", "Fields/Refused/NotANumber"},
                   {L"1e-40", "Fields/Refused/OutOfReach"}, {L"2,9,", "Fields/Refused/NotANumber"},
                   {L"1e", "Fields/Refused/NotANumber"}};
    // Every refused text must leave the figure and the line's length unchanged, both while it is
    // being typed and after the edit ends.
    for (const auto& c : refused) {
        const std::string what = app::wide_to_utf8(c.typed);
        dots->type(c.typed);
        EXPECT_EQ(ws->dotsPerUnit(), 2.9f) << what;
        EXPECT_FLOAT_EQ(line->length(), 100.0f) << what;
        // Return, or the focus leaving: the text stays, framed red, unapplied.
        dots->finish();
        EXPECT_EQ(dots->value, c.typed) << what;
        EXPECT_FALSE(dots->valid) << what;
        EXPECT_EQ(dots->why, Localization::getString(c.why)) << what;
        EXPECT_EQ(ws->dotsPerUnit(), 2.9f) << what;
    }
    // An emptied field is no refusal: it shows the figure in use again.
    dots->type(L"");
    EXPECT_TRUE(dots->valid);
    dots->finish();
    EXPECT_EQ(dots->value, L"2.9");
    EXPECT_TRUE(dots->valid);
    EXPECT_EQ(ws->dotsPerUnit(), 2.9f);

    // A text not taken goes back to the figure in use when the edit began:
    // the one the user finished last.
    dots->type(L"5.8");
    dots->finish();
    dots->type(L"5.8e");
    EXPECT_TRUE(dots->valid) << "an exponent may still follow";
    EXPECT_EQ(ws->dotsPerUnit(), 5.8f);
    EXPECT_FLOAT_EQ(line->length(), 50.0f);
    // 2.9 is put back and finished, so the figure in use before the camera closes is known.
    dots->type(L"2.9");
    dots->finish();

    // Still red when the camera closes, as when the program ends.
    dots->type(L"1e99");
    EXPECT_FALSE(dots->valid);
    // The camera's settings file path is read while the workspace is still open.
    const fs::path own = app::path_from_wide(ws->configurationFilePath());
    // The device closes with 1e99 still red in the field. The file must hold 2.9, and reopening
    // must read back 2.9 and µm.
    host->model->close_device();
    host->tick();
    const std::string saved = read_file(own);
    EXPECT_NE(saved.find("\"dots-per-unit\": 2.9,"), std::string::npos) << saved;
    ASSERT_TRUE(host->openAndShow(kHdName));
    EXPECT_EQ(workspaceOf(kHdName)->dotsPerUnit(), 2.9f);
    EXPECT_EQ(workspaceOf(kHdName)->unitAbbreviation(), L"\u00B5m");
}

TEST_F(MeasureDialogTest, PressingAgainRefreshesTheOpenDialogAndAnotherCameraRefillsIt)
{
    ASSERT_TRUE(host->openAndShow(kSdName));
    // The SD camera gets a second microscope, so switching to it visibly refills the open list.
    workspaceOf(kSdName)->addMicroscope(L"Inverted");
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    auto* microscopes = view.at<FakeEditableListRow>(kMicroscopes);
    EXPECT_EQ(microscopes->items, std::vector<std::wstring>{L"Microscope 1"});

    // A microscope added straight to the workspace shows only after Microscope is pressed again.
    // That press reuses the one view rather than building a second.
    workspaceOf(kHdName)->addMicroscope(L"Added elsewhere");
    button(L"Microscope").click();
    EXPECT_EQ(dialogs->views.size(), 1u) << "one dialog";
    EXPECT_EQ(view.raises, 2);
    EXPECT_EQ(microscopes->items, (std::vector<std::wstring>{L"Microscope 1", L"Added elsewhere"}));
    EXPECT_EQ(workspaceOf(kHdName)->selectedMicroscope()->name(), L"Microscope 1")
        << "a refill selects nothing";

    // Selecting the other camera refills the same dialog with that camera's microscopes and keeps
    // its first selected.
    host->select(kSdName);
    EXPECT_EQ(microscopes->items, (std::vector<std::wstring>{L"Microscope 1", L"Inverted"}));
    EXPECT_EQ(workspaceOf(kSdName)->selectedMicroscope()->name(), L"Microscope 1");

    // Closed, the next press builds a new one; without a camera none stays open.
    view.close();
    button(L"Microscope").click();
    ASSERT_EQ(dialogs->views.size(), 2u);
    // Closing every device closes the dialog that is still open.
    host->model->close_all_devices();
    host->tick();
    EXPECT_FALSE(dialog().open);
}

// These two need the calibration handlers of the calibration rows.
TEST_F(MeasureDialogTest, CalibrationOpeningTheDialogAgainCancelsARunningCalibration)
{
    // Start begins a calibration that draws one line on the camera. Pressing Microscope again must
    // end it, remove the line, reset the button to Start and enable the microscope list again.
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    view.at<FakePushRow>(kCalibrationButton)->push();
    ASSERT_TRUE(plugin().calibration.active);
    ASSERT_EQ(objectsOf(kHdName).size(), 1u) << "the calibration line";
    button(L"Microscope").click();
    EXPECT_FALSE(plugin().calibration.active);
    EXPECT_TRUE(objectsOf(kHdName).empty());
    EXPECT_EQ(view.at<FakePushRow>(kCalibrationButton)->buttonText, L"Start");
    EXPECT_TRUE(view.at<FakeEditableListRow>(kMicroscopes)->enabled);
}

TEST_F(MeasureDialogTest, CalibrationClosingTheDialogRemovesARunningCalibrationLine)
{
    // Closing the dialog also ends a running calibration and removes its line.
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    view.at<FakePushRow>(kCalibrationButton)->push();
    ASSERT_TRUE(plugin().calibration.active);
    view.close();
    EXPECT_FALSE(plugin().calibration.active);
    EXPECT_TRUE(objectsOf(kHdName).empty());
}

TEST_F(MeasureDialogTest, SettingsSaveAndLoadRoundTripThroughTheFileDialogs)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    FakePropertyView& view = openMicroscopeDialog();
    view.at<FakeEditableListRow>(kMicroscopes)->add();
    // A non-ASCII name checks that the name survives the settings file's encoding.
    view.at<FakeEditableListRow>(kMicroscopes)->rename(L"Zoom Ω");
    const fs::path saved = dir / "sub" / "scopes.json";
    fs::create_directories(saved.parent_path());
    choose(saved);
    view.at<FakePushRow>(kSaveSettings)->push();
    EXPECT_EQ(desktop->lastCaption, "Save Measure Settings...");
    // The save dialog opens in the last directory, dir. Saving then moves that setting to the
    // file's own folder, where the load dialog opens next.
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), app::path_to_wide(dir));
    EXPECT_EQ(desktop->lastPreselected, "JSON Files (*.json)");
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(lastDirectory(), app::path_to_wide(saved.parent_path()));

    // The added microscope is removed so that loading can be seen to bring it back.
    view.at<FakeEditableListRow>(kMicroscopes)->remove();
    EXPECT_EQ(workspaceOf(kHdName)->microscopeNames().size(), 1u);
    choose(saved);
    view.at<FakePushRow>(kLoadSettings)->push();
    EXPECT_EQ(desktop->lastCaption, "Load Measure Settings...");
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), app::path_to_wide(saved.parent_path()));
    // Loading replaces the workspace's microscopes with the file's and refills the open dialog's
    // list to match.
    EXPECT_EQ(workspaceOf(kHdName)->microscopeNames(),
              (std::vector<std::wstring>{L"Microscope 1", L"Zoom Ω"}));
    EXPECT_EQ(view.at<FakeEditableListRow>(kMicroscopes)->items,
              (std::vector<std::wstring>{L"Microscope 1", L"Zoom Ω"}));
    EXPECT_TRUE(host->view->messageBoxes.empty());

    // Cancelled: nothing changes.
    desktop->answer.clear();
    // The last directory is set elsewhere first, so a cancelled dialog can be seen to leave it
    // untouched.
    MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, L"/elsewhere");
    view.at<FakePushRow>(kLoadSettings)->push();
    EXPECT_EQ(lastDirectory(), L"/elsewhere");
}

TEST_F(MeasureDialogTest, ABadSettingsFileIsReportedAndKeepsTheMicroscopes)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    workspaceOf(kHdName)->addMicroscope(L"Kept");
    FakePropertyView& view = openMicroscopeDialog();
    // DPU is a placeholder. file_with swaps in the text under test and wraps the result in a
    // complete one-microscope file whose microscope is named Bad.
    const std::string magnification =
        R"({"decimal-planes": 2, "dots-per-unit": DPU, "name": "1x", "unit": "Millimeter"})";
    const auto file_with = [&](const std::string& dpu) {
        std::string m = magnification;
        m.replace(m.find("DPU"), 3, dpu);
        return R"({"microscopes": [{"magnifications": [)" + m +
               R"(], "name": "Bad", "selected-magnification": "1x"}], "selected-microscope": "Bad"})";
    };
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
    // Each bad file must show a single Error box saying it could not be loaded and keep Microscope
    // 1 and Kept as they were. Zero and negative dots per unit are refused just like text that
    // does not parse.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->view->messageBoxes.clear();
        const fs::path file = dir / "bad.json";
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

} // namespace
} // namespace quorel::test
