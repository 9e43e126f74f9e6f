// The sequence settings dock: its rows, the record it keeps and reports, and
// the file-name probe behind the prefix row.
#include "DockTestSupport.h"
#include "FakeApplicationContext.h"
#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "support/TempHome.h"
#include "views/docks/FileNameProbe.h"
#include "views/docks/QtSequenceSettingsView.h"
#include "views/grid/BoolParamater.h"
#include "views/grid/FilenameParameter.h"
#include "views/grid/InfoParameter.h"
#include "views/grid/IntParameter.h"
#include "views/grid/ListParameter.h"
#include "views/grid/PropertyGrid.h"
#include "views/grid/QtAccordion.h"
#include "views/grid/QtAccordionPage.h"
#include "views/grid/QtCategoryButton.h"
#include "views/grid/StringParameter.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using app::SequenceViewData;
using app::QtView::QtSequenceSettingsView;
using quorel::test::EventRecord;

namespace {

// The expected enabled states in several tests follow from these values: the index is off, the
// timestamp is on, the JPG type enables the quality row, and end-after-time is on while
// end-after-frames is off.
SequenceViewData sampleRecord()
{
    SequenceViewData data;
    data.targetDirectory = L"/data/run 7";
    data.filenamePrefix = L"Probe";
    data.indexEnabled = false;
    data.index = 41;
    data.timestampEnabled = true;
    data.timestampFormat = L"DD_MM_YY_HH_MM_SS";
    data.imageFiletype = L"JPG";
    data.jpgQuality = 85;
    data.hotkey = L"Enter";
    data.intervallMinutes = 2;
    data.intervallSeconds = 5;
    data.endAfterTimeEnabled = true;
    data.endTimeMinutes = 10;
    data.endTimeSeconds = 30;
    data.endAfterFramesEnabled = false;
    data.endFrames = 500;
    return data;
}

// Compares all sixteen fields one by one; a field added to SequenceViewData and not listed here is
// ignored by every comparison made through this helper.
bool sameRecord(const SequenceViewData& a, const SequenceViewData& b)
{
    return a.targetDirectory == b.targetDirectory && a.filenamePrefix == b.filenamePrefix &&
           a.indexEnabled == b.indexEnabled && a.index == b.index &&
           a.timestampEnabled == b.timestampEnabled && a.timestampFormat == b.timestampFormat &&
           a.imageFiletype == b.imageFiletype && a.jpgQuality == b.jpgQuality && a.hotkey == b.hotkey &&
           a.intervallMinutes == b.intervallMinutes && a.intervallSeconds == b.intervallSeconds &&
           a.endAfterTimeEnabled == b.endAfterTimeEnabled && a.endTimeMinutes == b.endTimeMinutes &&
           a.endTimeSeconds == b.endTimeSeconds && a.endAfterFramesEnabled == b.endAfterFramesEnabled &&
           a.endFrames == b.endFrames;
}

// The labels of the dock that a user sees showing exactly this text.
std::vector<QLabel*> visibleLabelsShowing(QWidget& dock, const std::wstring& text)
{
    // findChildren searches the whole widget tree, and isVisibleTo is judged relative to the dock,
    // so the search works on a dock that is not shown and skips labels under a collapsed page.
    std::vector<QLabel*> found;
    for (QLabel* label : dock.findChildren<QLabel*>())
        if (label->text() == QString::fromStdWString(text) && label->isVisibleTo(&dock))
            found.push_back(label);
    return found;
}

class SequenceSettingsViewTest : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so the view's constructor runs before this context
    // is installed; only later calls on the view can reach the fake context.
    void SetUp() override
    {
        application::set_context(context);
        // From here on, every raise of settingsChanged is appended to changes, which the tests
        // read through count(), last() and senders.
        changes.watch(view.settingsChanged);
    }
    // Clearing the context keeps later tests from reaching this fixture's context after the
    // fixture is gone.
    void TearDown() override { application::set_context(nullptr); }

    // The prefix as a user types it.
    void typePrefix(const QString& text) { view.prefixRow()->setText(text.toStdWString()); }
    // Reads the first element of the latest recorded raise; it needs at least one report, which is
    // why the tests assert a count before calling it.
    const SequenceViewData& reported() const { return std::get<0>(changes.last()); }

    // Declared first, so the environment is built before the view and destroyed after it.
    quorel::test::DocksEnvironment environment;
    std::shared_ptr<quorel::test::FakeApplicationContext> context =
        std::make_shared<quorel::test::FakeApplicationContext>();
    QtSequenceSettingsView view{SequenceViewData(), nullptr};
    EventRecord<SequenceViewData> changes;
};

} // namespace

TEST_F(SequenceSettingsViewTest, ShowsItsRecordOnFivePagesWithTheFirstOpen)
{
    QtSequenceSettingsView dock(sampleRecord(), nullptr);
    EXPECT_EQ(dock.windowTitle(), "Sequence Settings");
    // Exactly five pages are expected; only the first starts expanded, and the loop from index 1
    // checks that all the others are collapsed.
    const auto pages = dock.accordion()->pages();
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0]->title(), L"File Name and Target");
    EXPECT_TRUE(pages[0]->isExpanded());
    for (size_t i = 1; i < pages.size(); ++i)
        EXPECT_FALSE(pages[i]->isExpanded()) << i;
    // The dock keeps the record it was built with in viewData.
    EXPECT_TRUE(sameRecord(dock.viewData, sampleRecord()));

    EXPECT_EQ(dock.targetDirectoryRow()->text(), L"/data/run 7");
    EXPECT_EQ(dock.prefixRow()->text(), L"Probe");
    EXPECT_FALSE(dock.prefixRow()->isReadOnly());
    EXPECT_EQ(dock.indexRow()->value(), 41);
    EXPECT_EQ(dock.timestampFormatRow()->current(), L"DD_MM_YY_HH_MM_SS");
    // The image type list offers exactly the entries of app::sequenceImageTypes.
    EXPECT_EQ(dock.imageTypeRow()->items(), app::sequenceImageTypes);
    EXPECT_EQ(dock.hotkeyRow()->current(), L"Enter");
    EXPECT_EQ(dock.intervalSecondsRow()->value(), 5);
    EXPECT_EQ(dock.framesRow()->value(), 500);
    EXPECT_EQ(dock.infoRow()->infoText(), Localization::getString("SequenceSettings/Param/InfoValue"));
    // The rows that depend on a check box or the type match the record.
    EXPECT_FALSE(dock.indexRow()->isEnabled());
    EXPECT_TRUE(dock.timestampFormatRow()->isEnabled());
    EXPECT_TRUE(dock.jpegQualityRow()->isEnabled());
    EXPECT_TRUE(dock.endMinutesRow()->isEnabled());
    EXPECT_FALSE(dock.framesRow()->isEnabled());
    // The rows offer what the model stores: seconds to 59, counts to millions.
    EXPECT_EQ(dock.intervalSecondsRow()->maximum(), 59);
    // Minutes reach 60 while seconds stop at 59; in the clamping cases further down, a reported 75
    // minutes is stored as 60.
    EXPECT_EQ(dock.endMinutesRow()->maximum(), 60);
    EXPECT_EQ(dock.indexRow()->maximum(), 9'999'999);
    EXPECT_EQ(dock.framesRow()->maximum(), 9'999'999);
}

TEST_F(SequenceSettingsViewTest, SetDataShowsTheRecordWithoutReportingIt)
{
    view.setData(sampleRecord());
    // setData fills the rows and viewData but raises no settingsChanged.
    EXPECT_EQ(changes.count(), 0u);
    EXPECT_TRUE(sameRecord(view.viewData, sampleRecord()));
    EXPECT_EQ(view.indexRow()->value(), 41);
    EXPECT_EQ(view.imageTypeRow()->current(), L"JPG");
    EXPECT_EQ(view.jpegQualityRow()->value(), 85);
    EXPECT_TRUE(view.endAfterTimeCheck()->isChecked());
    // Enabled states follow the new record: quality for JPG, no index row.
    EXPECT_TRUE(view.jpegQualityRow()->isEnabled());
    EXPECT_FALSE(view.indexRow()->isEnabled());
    EXPECT_TRUE(view.endSecondsRow()->isEnabled());

    // Entries that are not in their tables leave the lists alone; the record
    // keeps the given text.
    SequenceViewData odd = sampleRecord();
    // GIF is not in the image type table, so the list stays on JPG while viewData keeps GIF. The
    // quality row is disabled because it follows the record's type, not the shown entry.
    odd.imageFiletype = L"GIF";
    odd.hotkey = L"F5";
    view.setData(odd);
    EXPECT_EQ(view.imageTypeRow()->current(), L"JPG");
    EXPECT_EQ(view.hotkeyRow()->current(), L"Enter");
    EXPECT_EQ(view.viewData.imageFiletype, L"GIF");
    EXPECT_FALSE(view.jpegQualityRow()->isEnabled());
    EXPECT_EQ(changes.count(), 0u);
}

TEST_F(SequenceSettingsViewTest, EditsAreStoredAndReportedWithTheWholeRecord)
{
    view.setData(sampleRecord());
    // The image type switches the quality row and is reported.
    view.imageTypeRow()->comboBox()->setCurrentText("PNG");
    ASSERT_EQ(changes.count(), 1u);
    EXPECT_EQ(reported().imageFiletype, L"PNG");
    EXPECT_EQ(reported().hotkey, L"Enter") << "the whole record travels";
    EXPECT_FALSE(view.jpegQualityRow()->isEnabled());
    view.imageTypeRow()->comboBox()->setCurrentText("JPG");
    EXPECT_TRUE(view.jpegQualityRow()->isEnabled());
    // The sender recorded for a report is the view itself, seen through its IViewBase interface.
    EXPECT_EQ(changes.senders.back(), static_cast<app::IViewBase*>(&view));

    // Unchecking the end-after-time box disables both rows; their values stay.
    view.endAfterTimeCheck()->click();
    EXPECT_FALSE(reported().endAfterTimeEnabled);
    EXPECT_FALSE(view.endMinutesRow()->isEnabled());
    EXPECT_FALSE(view.endSecondsRow()->isEnabled());
    EXPECT_EQ(reported().endTimeMinutes, 10);
    view.indexCheck()->click();
    EXPECT_TRUE(reported().indexEnabled);
    EXPECT_TRUE(view.indexRow()->isEnabled());
    view.endAfterFramesCheck()->click();
    EXPECT_TRUE(view.framesRow()->isEnabled());

    // Whatever the rows report, the stored values stay within their ranges.
    struct Case {
        app::QtView::IntParameter* row;
        long long reported;
        int32_t SequenceViewData::*field;
        int32_t stored;
    };
    // Worked values: 75 minutes becomes 60, 60 seconds becomes 59, -4 becomes 0, a quality of 140
    // becomes 100, -1 frames becomes 0, and an index of 12345 is within range and kept.
    const Case cases[] = {
        {view.intervalMinutesRow(), 75, &SequenceViewData::intervallMinutes, 60},
        {view.intervalSecondsRow(), 60, &SequenceViewData::intervallSeconds, 59},
        {view.endMinutesRow(), -4, &SequenceViewData::endTimeMinutes, 0},
        {view.endSecondsRow(), 99, &SequenceViewData::endTimeSeconds, 59},
        {view.jpegQualityRow(), 140, &SequenceViewData::jpgQuality, 100},
        {view.framesRow(), -1, &SequenceViewData::endFrames, 0},
        {view.indexRow(), 12345, &SequenceViewData::index, 12345},
    };
    for (const Case& c : cases) {
        const size_t before = changes.count();
        // Raising the row's event directly bypasses the widget's own range, so what is tested is
        // the handler's clamping; the sender passed is null.
        app::raise_event(c.row->eventValueChanged, nullptr, c.reported);
        ASSERT_EQ(changes.count(), before + 1);
        EXPECT_EQ(reported().*c.field, c.stored) << c.reported;
        EXPECT_EQ(view.viewData.*c.field, c.stored);
    }

    // The lists take only their tables' entries.
    app::raise_event(view.hotkeyRow()->eventSelectionChanged, nullptr, std::wstring(L"Space"));
    EXPECT_EQ(reported().hotkey, L"Space");
    const size_t before = changes.count();
    // (The rows offer only table entries; the handlers refuse anything else.)
    EXPECT_THROW(app::raise_event(view.hotkeyRow()->eventSelectionChanged, nullptr, std::wstring(L"Escape")),
                 std::runtime_error);
    EXPECT_THROW(
        app::raise_event(view.timestampFormatRow()->eventSelectionChanged, nullptr, std::wstring(L"YYYY")),
        std::runtime_error);
    // A handler that throws reports nothing and leaves the stored hotkey at Space.
    EXPECT_EQ(changes.count(), before);
    EXPECT_EQ(view.viewData.hotkey, L"Space");
}

// A prefix that cannot start the file names is framed red, says why below
// its row, and is not taken; an accepted one is framed grey and the words go.
TEST_F(SequenceSettingsViewTest, ARejectedPrefixIsFramedRedSaysWhyAndIsNotStored)
{
    // The probe's scratch folder is tmp under this settings directory; it must be gone again once
    // the checks are done.
    const fs::path settings = app::path_from_wide(app::get_settings_directory());
    // An accepted prefix is stored and reported once, and the prefix row's style sheet names the
    // colour #3f3f46.
    typePrefix("Bild_ä");
    ASSERT_EQ(changes.count(), 1u);
    EXPECT_EQ(reported().filenamePrefix, L"Bild_ä");
    EXPECT_NE(view.prefixRow()->styleSheet().indexOf("#3f3f46"), -1);
    EXPECT_TRUE(view.prefixRefusal()->isHidden());

    // Worked cases: 201 x's are too long, while 200 are accepted further down. "../up/../x" both
    // begins with a dot and holds a slash, yet it gets the slash reason.
    const struct {
        QString prefix;
        const char* why;
    } rows[] = {
        {QString(), "Enter a prefix: every file name begins with it."},
        {QStringLiteral("a/b"),
         "A prefix cannot hold \"/\": the images are saved in the target folder only."},
        {QStringLiteral("../up/../x"),
         "A prefix cannot hold \"/\": the images are saved in the target folder only."},
        {QStringLiteral(".."), "A prefix cannot begin with \".\": the images would be hidden files."},
        {QStringLiteral("."), "A prefix cannot begin with \".\": the images would be hidden files."},
        {QStringLiteral(".hidden"), "A prefix cannot begin with \".\": the images would be hidden files."},
        {QStringLiteral("two\nlines"), "A prefix cannot hold line breaks, tabs or other control characters."},
        {QStringLiteral("tab\there"), "A prefix cannot hold line breaks, tabs or other control characters."},
        {QString(201, QLatin1Char('x')), "The prefix is too long for a file name."},
    };
    // A refused prefix sets the red frame and the reason but never reaches viewData, which stays
    // Bild_ä; the count check after the loop proves nothing was reported.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prefix.toStdString());
        typePrefix(row.prefix);
        EXPECT_NE(view.prefixRow()->styleSheet().indexOf("#ff0000"), -1);
        EXPECT_FALSE(view.prefixRefusal()->isHidden());
        EXPECT_EQ(view.prefixRefusal()->text(), QString::fromUtf8(row.why));
        EXPECT_EQ(view.viewData.filenamePrefix, L"Bild_ä");
    }
    EXPECT_EQ(changes.count(), 1u);
    // A good text again: grey frame, no words, stored.
    typePrefix(QString(200, QLatin1Char('x')));
    typePrefix("Serie 2");
    EXPECT_NE(view.prefixRow()->styleSheet().indexOf("#3f3f46"), -1);
    EXPECT_TRUE(view.prefixRefusal()->isHidden());
    EXPECT_EQ(changes.count(), 3u);
    EXPECT_EQ(reported().filenamePrefix, L"Serie 2");
    EXPECT_FALSE(fs::exists(settings / "tmp")) << "the scratch folder is removed";

    // A refused prefix from the settings file is shown with its reason.
    SequenceViewData record = sampleRecord();
    // A refused prefix arriving through setData is marked the same way, and setData still raises
    // no report.
    record.filenamePrefix = L"../x";
    view.setData(record);
    EXPECT_NE(view.prefixRow()->styleSheet().indexOf("#ff0000"), -1);
    EXPECT_FALSE(view.prefixRefusal()->isHidden());
    EXPECT_EQ(changes.count(), 3u);
}

TEST_F(SequenceSettingsViewTest, BrowsingReportsTheRecordAlsoWhenCancelled)
{
    view.setData(sampleRecord());
    // Answers are used in order: the empty answer makes the first browse a cancel, and the second
    // browse picks the new folder.
    context->directoryAnswers = {L"", L"/data/run 8"};
    view.targetDirectoryRow()->browseButton()->click();
    ASSERT_EQ(changes.count(), 1u);
    EXPECT_TRUE(sameRecord(reported(), sampleRecord())) << "cancelled: unchanged, still reported";
    // The folder dialog is started at the record's current target folder.
    EXPECT_EQ(context->directoryStarts, std::vector<std::wstring>{L"/data/run 7"});

    view.targetDirectoryRow()->browseButton()->click();
    ASSERT_EQ(changes.count(), 2u);
    EXPECT_EQ(reported().targetDirectory, L"/data/run 8");
    EXPECT_EQ(view.targetDirectoryRow()->text(), L"/data/run 8");
    // Exactly one visible label shows the new path, so the old text is not left showing beside it.
    EXPECT_EQ(visibleLabelsShowing(view, L"/data/run 8").size(), 1u);
}

TEST_F(SequenceSettingsViewTest, TheTargetFolderShowsWholeAtTheDefaultWidth)
{
    const std::wstring paths[] = {
        L"/data/run 7",
        L"/home/operator/Pictures/Microscope station B/Samples of 12 December/Sample 17",
        L"/srv/lab-archive/microscope-station-b/samples-2026-12-12/sample-17-overview",
    };
    // Showing the dock at its minimum width gives it real geometry; processEvents below lets the
    // layout settle after each setData before sizes are measured.
    view.resize(view.minimumWidth(), 900);
    view.show();
    for (const std::wstring& path : paths) {
        SequenceViewData record = sampleRecord();
        record.targetDirectory = path;
        view.setData(record);
        QApplication::processEvents();
        // The narrowing copy is only used in failure messages; the paths here are plain ASCII.
        const std::string name(path.begin(), path.end());

        const std::vector<QLabel*> shown = visibleLabelsShowing(view, path);
        ASSERT_EQ(shown.size(), 1u) << name;
        QLabel* label = shown.front();
        EXPECT_EQ(label->toolTip(), QString::fromStdWString(path)) << name;
        // Every line of the path fits the label, and the label the dock.
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << name;
        // The label's rectangle is mapped into dock coordinates so it can be compared with the
        // dock's own rectangle and with the bottom of the row.
        const QRect inDock(label->mapTo(&view, QPoint(0, 0)), label->size());
        EXPECT_TRUE(view.rect().contains(inDock)) << name;
        // Below the caption and browse button of its row.
        const QWidget* row = view.targetDirectoryRow();
        EXPECT_GE(inDock.top(), row->mapTo(&view, QPoint(0, row->height())).y()) << name;
    }
}

TEST_F(SequenceSettingsViewTest, DisablingLeavesThePageHeadersUsable)
{
    // Disabling the dock disables every grid, but each page header button stays enabled, so pages
    // can still be opened and closed.
    view.setEnabled(false);
    for (app::QtView::PropertyGrid* grid : view.grids())
        EXPECT_FALSE(grid->isEnabled());
    for (app::QtView::QtAccordionPage* page : view.accordion()->pages())
        EXPECT_TRUE(page->headerButton()->isEnabled());
    view.setEnabled(true);
    // Index 4 assumes at least five grids; re-enabling the dock enables them again.
    EXPECT_TRUE(view.grids()[4]->isEnabled());
}

TEST_F(SequenceSettingsViewTest, ClosingRaisesClosedOnce)
{
    // An EventRecord with no arguments counts raises and senders only.
    EventRecord<> closed;
    closed.watch(view.closed);
    view.close();
    ASSERT_EQ(closed.count(), 1u);
    EXPECT_EQ(closed.senders[0], static_cast<app::IViewBase*>(&view));
}

// The probe tries a name in its scratch folder only: names that would reach
// elsewhere are rejected before anything is created, truncated or removed.
TEST(FileNameProbe, TriesNamesOnlyInsideItsScratchFolder)
{
    // The docks environment decides where the settings directory lies; the probe's scratch folder
    // tmp sits under it.
    quorel::test::use_docks_environment();
    const fs::path settings = app::path_from_wide(app::get_settings_directory());
    // The JSON text written here is 21 bytes and the outside file holds 4 bytes, "keep"; the size
    // checks below prove that neither file was truncated or rewritten.
    const fs::path victim = settings / "window_settings.json";
    {
        std::ofstream out(victim);
        out << "{\"language\": \"de-DE\"}";
    }
    // The outside file lies in its own temporary folder, so its absolute path points away from the
    // settings directory.
    const fs::path outside = quorel::test::make_temp_dir("probe") / "x";
    {
        std::ofstream out(outside);
        out << "keep";
    }

    EXPECT_TRUE(app::isValidFileName(L"Image"));
    EXPECT_TRUE(app::isValidFileName(L"Bild_ä"));
    EXPECT_TRUE(app::isValidFileName(L"name with spaces & symbols (1)"));
    // The rejected names cover an empty name, dot names, parent paths aimed at both files, an
    // absolute path, a slash, an embedded nul kept by the length-8 constructor, and 300
    // characters.
    for (const std::wstring& name :
         {std::wstring(), std::wstring(L"."), std::wstring(L".."), std::wstring(L"../window_settings.json"),
          std::wstring(L"../x"), app::path_to_wide(outside), std::wstring(L"a/b"),
          std::wstring(L"nul\0byte", 8), std::wstring(300, L'x')})
        EXPECT_FALSE(app::isValidFileName(name)) << app::wide_to_utf8(name);

    EXPECT_EQ(fs::file_size(victim), 21u) << "the settings file is untouched";
    EXPECT_EQ(fs::file_size(outside), 4u) << "a file named by an absolute path is untouched";
    EXPECT_TRUE(fs::exists(settings));
    // Once the checks are done, no scratch folder is left behind.
    EXPECT_FALSE(fs::exists(settings / "tmp"));

    // A link left in the scratch folder's place is removed, never followed.
    fs::create_directory_symlink(outside.parent_path(), settings / "tmp");
    // x is a valid name, yet the outside file named x keeps its 4 bytes, so the probe did not
    // write through the link.
    EXPECT_TRUE(app::isValidFileName(L"x"));
    EXPECT_EQ(fs::file_size(outside), 4u);
    // symlink_status looks at the link itself, not its target, so this proves the link was removed
    // and the folder it pointed to was not.
    EXPECT_FALSE(fs::exists(fs::symlink_status(settings / "tmp")));
}
