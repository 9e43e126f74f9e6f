/*
 * A dock that shows and edits one SequenceViewData record in five accordion pages of property
 * grids. The constructor builds the rows from the record, then subscribes them; each user edit
 * goes through edit(), which writes the changed field into viewData and raises settingsChanged
 * with the whole record. setData() replaces the record and pushes it into every row with updating_
 * set, so the rows' own change events are ignored meanwhile. The file-name prefix is judged on
 * every change, and the first page is refitted in height whenever the wrapping path or refusal
 * text may need more lines.
 */
#include "views/docks/QtSequenceSettingsView.h"

#include "app/IApplicationContext.h"
#include "app/Localization.h"
#include "app/SequencePrefix.h"
#include "views/docks/DockLayout.h"
#include "views/docks/FileNameProbe.h"
#include "views/grid/BoolParamater.h"
#include "views/grid/FilenameParameter.h"
#include "views/grid/GuardedCall.h"
#include "views/grid/InfoParameter.h"
#include "views/grid/IntParameter.h"
#include "views/grid/ListParameter.h"
#include "views/grid/PropertyGrid.h"
#include "views/grid/PropertyGridLabelBase.h"
#include "views/grid/QtAccordion.h"
#include "views/grid/QtAccordionPage.h"
#include "views/grid/StringParameter.h"
#include "views/grid/WrappingLabel.h"

#include <QCloseEvent>
#include <QLayout>
#include <QResizeEvent>
#include <algorithm>
#include <stdexcept>

namespace app::QtView {

namespace {

// Page titles in accordion order; index i names the page that holds grids_[i], so this table and
// grids_ must have the same length.
const char* const kPageKeys[] = {"SequenceSettings/Page/FilenameAndtarget", "SequenceSettings/Page/FileType",
                                 "SequenceSettings/Page/Miscelaneous",
                                 "SequenceSettings/Page/AutomatedSequenceIntervall",
                                 "SequenceSettings/Page/AutomaticallyEndSequence"};

const QString kPrefixAccepted = QStringLiteral("border: 1px solid #3f3f46;");
const QString kPrefixRejected = QStringLiteral("border: 1px solid #ff0000;");

// Shorthand for a localized string looked up by its key.
std::wstring text(const char* key)
{
    return Localization::getString(key);
}

bool contains(const std::vector<std::wstring>& table, const std::wstring& entry)
{
    return std::find(table.begin(), table.end(), entry) != table.end();
}

// Why the prefix cannot start the file names, in words; empty when it can.
std::wstring prefix_refusal(const std::wstring& prefix)
{
    switch (prefix_problem(prefix)) {
    case PrefixProblem::None:
        break;
    case PrefixProblem::Empty:
        return text("SequenceSettings/PrefixProblem/Empty");
    case PrefixProblem::Separator:
        return text("SequenceSettings/PrefixProblem/Separator");
    case PrefixProblem::ControlCharacter:
        return text("SequenceSettings/PrefixProblem/ControlCharacter");
    case PrefixProblem::LeadingDot:
        return text("SequenceSettings/PrefixProblem/LeadingDot");
    case PrefixProblem::TooLong:
        return text("SequenceSettings/PrefixProblem/TooLong");
    }
    return isValidFileName(prefix) ? std::wstring() : text("SequenceSettings/PrefixProblem/Refused");
}

// Keeps a spin-box value within 0..maximum before it is narrowed to 32 bits; for example -5 gives
// 0, and 100 with a maximum of 59 gives 59.
int32_t clamped(long long value, int maximum)
{
    return static_cast<int32_t>(std::clamp<long long>(value, 0, maximum));
}

// A row whose label sits empty under the check row that names it.
template <typename Row> Row* unlabelled(GridRow<Row> row)
{
    // The row's label must exist; only its text is cleared, so the row keeps its place and
    // alignment in the grid.
    row.first->setText(QString());
    return row.second;
}

// A count of up to millions: a spin box alone, a slider would be useless.
GridRow<IntParameter> countRow(PropertyGrid* grid, const std::wstring& label, int32_t value)
{
    constexpr int kSpinBoxOnly = 3;
    // The range runs from 0 to kMaxCount with a step of 1; the check row above it gives the
    // meaning.
    return grid->addInt(label, 0, QtSequenceSettingsView::kMaxCount, value, 1, {}, kSpinBoxOnly, false,
                        false);
}

} // namespace

QtSequenceSettingsView::QtSequenceSettingsView(SequenceViewData initial, QWidget* parent)
    : QDockWidget(QString::fromStdWString(text("SequenceSettings/Title")), parent)
{
    setObjectName(QStringLiteral("sequenceSettingsView"));
    viewData = std::move(initial);

    // One page and one grid are made per title; the grid is parented to the dock and placed in the
    // page's content layout.
    accordion_ = new QtAccordion(this);
    for (size_t i = 0; i < grids_.size(); ++i) {
        QtAccordionPage* page = accordion_->addPage(text(kPageKeys[i]));
        grids_[i] = new PropertyGrid(this);
        page->contentLayout()->addWidget(grids_[i]);
    }
    // The order matters: the rows must exist before the prefix is judged, and they are filled
    // before subscribeRows, so filling them cannot reach edit().
    buildRows();
    judgePrefix(viewData.filenamePrefix);
    subscribeRows();
    syncRowStates();

    // Each page is fitted and the first one expanded only after all rows exist, so the sizes
    // include every row.
    for (QtAccordionPage* page : accordion_->pages())
        fitPage(page);
    accordion_->pages().front()->setExpanded(true);

    setWidget(accordion_);
    setUpDockFrame(this, 365, 1000);
    // The filter is installed last, so the fitting done during construction is not repeated by
    // resize events from the first grid.
    grids_[0]->installEventFilter(this);
}

void QtSequenceSettingsView::buildRows()
{
    PropertyGrid* names = grids_[0];
    targetDirectory_ =
        names->addFilename(text("SequenceSettings/Param/TargetDirectory"), viewData.targetDirectory).second;
    // A folder path rarely fits beside its caption: the row keeps only the
    // browse button and the whole path goes on a full-width row below it.
    targetDirectory_->pathField()->hide();
    targetPath_ = new WrappingLabel(names);
    targetPath_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    targetPath_->setContentsMargins(0, 4, 0, 4);
    // The path's width on one line must not widen the grid: it wraps instead.
    targetPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWideRow(targetPath_);
    showTargetDirectory();
    // The prefix is the only editable text row; its refusal label sits hidden below it until
    // judgePrefix shows a reason.
    prefix_ = names->addString(text("SequenceSettings/Param/PrefixFilename"), viewData.filenamePrefix).second;
    prefix_->setReadOnly(false);
    prefixRefusal_ = new WrappingLabel(names);
    prefixRefusal_->setObjectName(QStringLiteral("prefixRefusal"));
    prefixRefusal_->setStyleSheet(QStringLiteral("color: #ff6464;"));
    prefixRefusal_->setContentsMargins(0, 2, 0, 4);
    prefixRefusal_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    prefixRefusal_->hide();
    names->addWideRow(prefixRefusal_);
    indexCheck_ = names->addBool(text("SequenceSettings/Param/IndexEnabled"), viewData.indexEnabled).second;
    index_ = unlabelled(countRow(names, text("SequenceSettings/Param/Index"), viewData.index));
    timestampCheck_ =
        names->addBool(text("SequenceSettings/Param/TimeStampEnabled"), viewData.timestampEnabled).second;
    timestampFormat_ = unlabelled(names->addList(text("SequenceSettings/Param/TimeStamp"),
                                                 sequenceTimestampFormats, viewData.timestampFormat));

    // The JPEG quality row is enabled only while the image type is JPG; syncRowStates keeps that
    // rule.
    imageType_ = grids_[1]
                     ->addList(text("SequenceSettings/Param/ImageFileType"), sequenceImageTypes,
                               viewData.imageFiletype)
                     .second;
    jpegQuality_ =
        grids_[1]
            ->addInt(text("SequenceSettings/Param/JpegQuality"), 0, kMaxJpegQuality, viewData.jpgQuality)
            .second;

    hotkey_ =
        grids_[2]->addList(text("SequenceSettings/Param/HotKey"), sequenceHotkeys, viewData.hotkey).second;

    intervalMinutes_ =
        grids_[3]
            ->addInt(text("SequenceSettings/Param/Minutes"), 0, kMaxMinutes, viewData.intervallMinutes)
            .second;
    intervalSeconds_ =
        grids_[3]
            ->addInt(text("SequenceSettings/Param/Seconds"), 0, kMaxSeconds, viewData.intervallSeconds)
            .second;
    info_ = unlabelled(
        grids_[3]->addInfo(text("SequenceSettings/Param/Info"), text("SequenceSettings/Param/InfoValue")));

    PropertyGrid* end = grids_[4];
    endAfterTime_ =
        end->addBool(text("SequenceSettings/Param/EndAfterTime"), viewData.endAfterTimeEnabled).second;
    endMinutes_ =
        end->addInt(text("SequenceSettings/Param/Minutes"), 0, kMaxMinutes, viewData.endTimeMinutes).second;
    endSeconds_ =
        end->addInt(text("SequenceSettings/Param/Seconds"), 0, kMaxSeconds, viewData.endTimeSeconds).second;
    endAfterFrames_ =
        end->addBool(text("SequenceSettings/Param/EndAfterFrames"), viewData.endAfterFramesEnabled).second;
    frames_ = countRow(end, text("SequenceSettings/Param/Frames"), viewData.endFrames).second;
}

// Every user edit passes through here; while updating_ is set, the change is dropped and
// settingsChanged stays silent, so values pushed by showRecord are not reported back.
template <typename Edit> void QtSequenceSettingsView::edit(Edit&& change)
{
    if (updating_)
        return;
    change();
    raise_event(settingsChanged, this, viewData);
}

void QtSequenceSettingsView::subscribeRows()
{
    // Each check box writes its bool field and re-syncs the enabled states, since a check box
    // enables or disables the rows that depend on it.
    auto check = [this](BoolParamater* row, bool SequenceViewData::*field) {
        row->eventValueChanged.push_back([this, field](IViewBase*, bool value) {
            edit([&] {
                viewData.*field = value;
                syncRowStates();
            });
        });
    };
    check(indexCheck_, &SequenceViewData::indexEnabled);
    check(timestampCheck_, &SequenceViewData::timestampEnabled);
    check(endAfterTime_, &SequenceViewData::endAfterTimeEnabled);
    check(endAfterFrames_, &SequenceViewData::endAfterFramesEnabled);

    auto number = [this](IntParameter* row, int32_t SequenceViewData::*field, int maximum) {
        row->eventValueChanged.push_back([this, field, maximum](IViewBase*, long long value) {
            // The value is clamped to the field's own maximum before it is stored.
            edit([&] { viewData.*field = clamped(value, maximum); });
        });
    };
    number(index_, &SequenceViewData::index, kMaxCount);
    number(jpegQuality_, &SequenceViewData::jpgQuality, kMaxJpegQuality);
    number(intervalMinutes_, &SequenceViewData::intervallMinutes, kMaxMinutes);
    number(intervalSeconds_, &SequenceViewData::intervallSeconds, kMaxSeconds);
    number(endMinutes_, &SequenceViewData::endTimeMinutes, kMaxMinutes);
    number(endSeconds_, &SequenceViewData::endTimeSeconds, kMaxSeconds);
    number(frames_, &SequenceViewData::endFrames, kMaxCount);

    auto choice = [this](ListParameter* row, std::wstring SequenceViewData::*field,
                         const std::vector<std::wstring>& table, const char* unknown) {
        row->eventSelectionChanged.push_back(
            [this, field, &table, unknown](IViewBase*, const std::wstring& entry) {
                edit([&] {
                    // An entry missing from its table throws before the field is written, so
                    // viewData stays unchanged and settingsChanged is not raised for it.
                    if (!contains(table, entry))
                        throw std::runtime_error(unknown);
                    viewData.*field = entry;
                    syncRowStates();
                });
            });
    };
    choice(timestampFormat_, &SequenceViewData::timestampFormat, sequenceTimestampFormats,
           "Unknown Time Stamp value.");
    choice(imageType_, &SequenceViewData::imageFiletype, sequenceImageTypes, "Unknown Image File Type.");
    choice(hotkey_, &SequenceViewData::hotkey, sequenceHotkeys, "Unknown Hotkey.");

    // The prefix does not go through edit() directly: onPrefixChanged first judges it, and a
    // refused prefix never reaches viewData.
    prefix_->eventTextChanged.push_back(
        [this](IViewBase*, const std::wstring& text) { onPrefixChanged(text); });
    targetDirectory_->eventBrowse.push_back([this](IViewBase*) { onBrowse(); });
}

void QtSequenceSettingsView::onPrefixChanged(const std::wstring& prefix)
{
    if (updating_)
        return;
    // The refusal is shown even for a prefix that is not stored, so the user sees why the record
    // still holds the previous prefix.
    if (judgePrefix(prefix))
        edit([&] { viewData.filenamePrefix = prefix; });
}

bool QtSequenceSettingsView::judgePrefix(const std::wstring& prefix)
{
    const std::wstring refusal = prefix_refusal(prefix);
    // The frame style and the refusal text both follow from a single judgement; an empty refusal
    // means the prefix is accepted.
    prefix_->setStyleSheet(refusal.empty() ? kPrefixAccepted : kPrefixRejected);
    prefixRefusal_->setText(QString::fromStdWString(refusal));
    prefixRefusal_->setVisible(!refusal.empty());
    // Showing or hiding the refusal label changes the page's height, so the page is refitted.
    fitTargetPage();
    return refusal.empty();
}

void QtSequenceSettingsView::onBrowse()
{
    // Reported in every case, also when the dialog was cancelled.
    std::wstring chosen;
    // Only a confirmed choice updates the record, the hidden path field and the wide path row; a
    // cancelled dialog leaves them as they were.
    if (application::get_context()->chooseDirectory(viewData.targetDirectory, chosen)) {
        viewData.targetDirectory = chosen;
        targetDirectory_->setText(chosen);
        showTargetDirectory();
    }
    raise_event(settingsChanged, this, viewData);
}

void QtSequenceSettingsView::showTargetDirectory()
{
    // The full path is set as the tooltip too, so it can be read even where the wrapped text is
    // cut by the page.
    const QString path = QString::fromStdWString(viewData.targetDirectory);
    targetPath_->setText(path);
    targetPath_->setToolTip(path);
    fitTargetPage();
}

void QtSequenceSettingsView::fitTargetPage()
{
    // The page is as high as its rows need at the width the accordion shows
    // the grid at; the path may need more lines there than at the grid's
    // preferred width.
    if (fitting_ || accordion_->pages().empty())
        return;
    fitting_ = true;
    PropertyGrid* grid = grids_[0];
    // For example, with a minimum of 120 and a layout that needs 180 at the grid's current width,
    // the grid is resized to 180 and the accordion relaid; if the grid is already 180 high,
    // nothing happens.
    const int height = std::max(grid->minimumHeight(), grid->layout()->totalHeightForWidth(grid->width()));
    if (height != grid->height()) {
        grid->resize(grid->width(), height);
        accordion_->pages().front()->updateSizeHint();
        accordion_->doItemsLayout();
    }
    fitting_ = false;
}

bool QtSequenceSettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grids_[0] && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // Only a width change can change how many lines the wrapped texts need; fitTargetPage
        // itself changes only the height, so its own resize does not start another fit.
        if (resize->size().width() != resize->oldSize().width())
            guardedCall("QtSequenceSettingsView::eventFilter()", [this] { fitTargetPage(); });
    }
    return QDockWidget::eventFilter(watched, event);
}

void QtSequenceSettingsView::syncRowStates()
{
    index_->setEnabled(viewData.indexEnabled);
    timestampFormat_->setEnabled(viewData.timestampEnabled);
    // The quality row is enabled only for the exact entry L"JPG" of the image-type table.
    jpegQuality_->setEnabled(viewData.imageFiletype == L"JPG");
    endMinutes_->setEnabled(viewData.endAfterTimeEnabled);
    endSeconds_->setEnabled(viewData.endAfterTimeEnabled);
    frames_->setEnabled(viewData.endAfterFramesEnabled);
}

void QtSequenceSettingsView::setEnabled(bool enabled)
{
    // Acts on the five grids only, not on the dock or the accordion.
    for (PropertyGrid* grid : grids_)
        grid->setEnabled(enabled);
}

void QtSequenceSettingsView::setData(SequenceViewData record)
{
    // The record is replaced first, and showRecord then shows the new values in every row.
    viewData = std::move(record);
    showRecord();
}

void QtSequenceSettingsView::showRecord()
{
    // updating_ is set around the whole push, so each setValue or setText that echoes a change
    // event is ignored by edit() and onPrefixChanged.
    updating_ = true;
    guardedCall("QtSequenceSettingsView::setData()", [this] {
        targetDirectory_->setText(viewData.targetDirectory);
        showTargetDirectory();
        prefix_->setText(viewData.filenamePrefix);
        // Called explicitly because onPrefixChanged returns early while updating_ is set, so the
        // echoed text change does not judge the prefix.
        judgePrefix(viewData.filenamePrefix);
        indexCheck_->setValue(viewData.indexEnabled);
        index_->setValue(viewData.index);
        timestampCheck_->setValue(viewData.timestampEnabled);
        timestampFormat_->setCurrentText(viewData.timestampFormat);
        imageType_->setCurrentText(viewData.imageFiletype);
        jpegQuality_->setValue(viewData.jpgQuality);
        hotkey_->setCurrentText(viewData.hotkey);
        intervalMinutes_->setValue(viewData.intervallMinutes);
        intervalSeconds_->setValue(viewData.intervallSeconds);
        endAfterTime_->setValue(viewData.endAfterTimeEnabled);
        endMinutes_->setValue(viewData.endTimeMinutes);
        endSeconds_->setValue(viewData.endTimeSeconds);
        endAfterFrames_->setValue(viewData.endAfterFramesEnabled);
        frames_->setValue(viewData.endFrames);
        // The enabled states are synced last, after all check boxes and the image type show the
        // new record.
        syncRowStates();
    });
    updating_ = false;
}

void QtSequenceSettingsView::closeEvent(QCloseEvent* event)
{
    // The closed event is raised before the base class handles the close.
    guardedCall("QtSequenceSettingsView::closeEvent()", [this] { raise_event(closed, this); });
    QDockWidget::closeEvent(event);
}

} // namespace app::QtView
