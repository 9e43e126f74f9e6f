/*
 * Builds the sequence timer dock as two accordion pages of read-only text rows and a row of three
 * push buttons, then fills those rows from a SequenceTimerViewData on each setData. The buttons
 * and the closing of the dock only raise events on the view (startClicked, stopClicked,
 * settingsClicked, dockClosed) and change no state here. The constructor reads the seconds unit
 * from localization once, and secondsText then uses it for both the interval row and the countdown
 * row.
 */
#include "views/docks/QtSequenceTimerView.h"

#include "app/Localization.h"
#include "views/docks/DockLayout.h"
#include "views/grid/GuardedCall.h"
#include "views/grid/PropertyGrid.h"
#include "views/grid/PropertyGridLabelBase.h"
#include "views/grid/PushParameter.h"
#include "views/grid/QtAccordion.h"
#include "views/grid/QtAccordionPage.h"
#include "views/grid/StringParameter.h"

#include <QCloseEvent>

namespace app::QtView {

namespace {

std::wstring localized(const char* key)
{
    return Localization::getString(key);
}

} // namespace

QtSequenceTimerView::QtSequenceTimerView(SequenceTimerViewData initial, QWidget* parent)
    : QDockWidget(QString::fromStdWString(localized("SequenceTimer/Title")), parent),
      ISequenceTimerView(std::move(initial))
{
    setObjectName(QStringLiteral("sequenceTimerView"));
    accordion_ = new QtAccordion(this);

    QtAccordionPage* general = accordion_->addPage(localized("SequenceTimer/General"));
    generalGrid_ = new PropertyGrid(this);
    general->contentLayout()->addWidget(generalGrid_);
    // The rows start with literal sample texts; the initial record given to the constructor is
    // passed to the base and is not shown here, so these texts stay until the first setData.
    nextFile_ =
        generalGrid_
            ->addString(localized("SequenceTimer/NextSequenceFile"), L"image-1_12_11_2020_20_30_13.jpg")
            .second;
    endCondition_ = generalGrid_->addString(L"End of Sequence:", L"on user request").second;
    notSaved_ = generalGrid_->addString(localized("SequenceTimer/NotSaved"), L"0").second;

    QtAccordionPage* timer = accordion_->addPage(localized("SequenceTimer/PageTimer"));
    timerGrid_ = new PropertyGrid(this);
    timer->contentLayout()->addWidget(timerGrid_);
    interval_ = timerGrid_->addString(localized("SequenceTimer/ParamInterval"), L"20 sec").second;
    timeToNext_ = timerGrid_->addString(localized("SequenceTimer/ParamTimeToNext"), L"0 sec").second;
    // Each button row blanks its label cell and puts the localized caption on the button. The
    // click handler holds the event list by reference, so that list must outlive the button.
    auto button = [this](const char* key, EventList<>& event) {
        GridRow<PushParameter> row = timerGrid_->addPush(localized(key));
        row.first->setText(QString());
        row.second->setText(QString::fromStdWString(localized(key)));
        row.second->eventClicked.push_back([this, &event](IViewBase*) { raise_event(event, this); });
        return row.second;
    };
    start_ = button("SequenceTimer/Start", startClicked);
    stop_ = button("SequenceTimer/Stop", stopClicked);
    settings_ = button("SequenceTimer/Settings", settingsClicked);
    // Stop starts disabled; only setButtonsEnabled turns it on.
    stop_->setEnabled(false);

    // This replaces the "sec" default of secondsUnit_ after the rows above were filled, so their
    // sample texts keep their literal units.
    secondsUnit_ = localized("SequenceTimer/ShortcutSeconds");

    // Each page is sized to its rows by fitPage before it is expanded, so that both pages open at
    // full height.
    for (QtAccordionPage* page : accordion_->pages()) {
        fitPage(page);
        page->setExpanded(true);
    }
    setWidget(accordion_);
    setUpDockFrame(this, 360, 2160);
}

std::wstring QtSequenceTimerView::secondsText(int32_t seconds) const
{
    // The cast reads a negative count as unsigned, so -1 is shown as "4294967295 sec".
    return std::to_wstring(static_cast<uint32_t>(seconds)) + L" " + secondsUnit_;
}

void QtSequenceTimerView::setButtonsEnabled(bool start, bool stop, bool settings)
{
    start_->setEnabled(start);
    stop_->setEnabled(stop);
    settings_->setEnabled(settings);
}

void QtSequenceTimerView::setData(SequenceTimerViewData record)
{
    nextFile_->setText(record.nextFileName);
    endCondition_->setText(record.endCondition);
    interval_->setText(secondsText(record.intervalSeconds));
    timeToNext_->setText(secondsText(record.secondsToNext));
    // This uses the same unsigned reading as secondsText, but adds no unit.
    notSaved_->setText(std::to_wstring(static_cast<uint32_t>(record.notSaved)));
}

void QtSequenceTimerView::closeEvent(QCloseEvent* event)
{
    // Listeners hear of the close before QDockWidget handles the event.
    guardedCall("QtSequenceTimerView::closeEvent()", [this] { raise_event(dockClosed, this); });
    QDockWidget::closeEvent(event);
}

} // namespace app::QtView
