/*
 * Shows a camera's event types as a checkable list above a read-only log of received events. The
 * user's choices reach the controller only through eventSelected and eventEnabledChanged, each
 * carrying the event name. The controller's own calls (setEvents, selectEvent, setEventEnabled)
 * run with the list's signals blocked, so they raise nothing back. Log lines may come from any
 * thread: appendLog queues them and posts showWaitingLines, which adds them on the GUI thread in
 * batches.
 */
#include "views/docks/QtDeviceEventView.h"

#include "app/Localization.h"
#include "views/grid/GuardedCall.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QListWidget>
#include <QMetaObject>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace app::QtView {

QtDeviceEventView::QtDeviceEventView(QWidget* parent)
    : QDockWidget(parent), events_(new QListWidget), log_(new QTextEdit)
{
    setWindowTitle(QStringLiteral("Device Events"));
    setObjectName(QStringLiteral("deviceEventView"));

    events_->setStyleSheet(QStringLiteral("QListWidget {  max-height: 240; }"));
    auto* toolBar = new QToolBar;
    toolBar->setOrientation(Qt::Vertical);
    clear_ = toolBar->addAction(QString::fromStdWString(Localization::getString("Docks/DeviceEvents/Clear")));
    log_->setReadOnly(true);
    log_->setAcceptRichText(false);
    log_->document()->setMaximumBlockCount(kMaxLogLines);

    auto* frame = new QFrame;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(events_);
    layout->addWidget(toolBar);
    layout->addWidget(log_);
    frame->setMinimumSize(365, 480);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    setWidget(frame);

    setMinimumWidth(365);
    setMaximumSize(2160, 2160);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setContextMenuPolicy(Qt::PreventContextMenu);

    // Qt reports a null current item when the list loses its current entry, for instance when it
    // empties.
    connect(events_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (!current)
            return;
        // toStdString gives UTF-8, the same encoding setEvents reads names with, so the name
        // raised matches the controller's own.
        guardedCall("QtDeviceEventView::onCurrentItemChanged()",
                    [&] { raise_event(eventSelected, this, current->text().toStdString()); });
    });
    connect(events_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        guardedCall("QtDeviceEventView::onItemChanged()", [&] {
            raise_event(eventEnabledChanged, this, item->text().toStdString(),
                        item->checkState() == Qt::Checked);
        });
    });
    connect(clear_, &QAction::triggered, log_, &QTextEdit::clear);
}

void QtDeviceEventView::setEvents(std::vector<DeviceEventEntry> events)
{
    // Blocked so that clearing, refilling and checking the rows raise no events: those are for the
    // user's changes only.
    const QSignalBlocker blocker(events_);
    events_->clear();
    for (const DeviceEventEntry& entry : events) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry.name), events_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.enabled ? Qt::Checked : Qt::Unchecked);
    }
}

// A linear search by exact text that returns the first match when names repeat. It returns null
// when none matches, and then the callers change nothing.
QListWidgetItem* QtDeviceEventView::findItem(const std::string& name) const
{
    const QString text = QString::fromStdString(name);
    for (int row = 0; row < events_->count(); ++row)
        if (events_->item(row)->text() == text)
            return events_->item(row);
    return nullptr;
}

void QtDeviceEventView::selectEvent(const std::string& name)
{
    const QSignalBlocker blocker(events_);
    if (QListWidgetItem* item = findItem(name))
        events_->setCurrentItem(item);
}

void QtDeviceEventView::setEventEnabled(const std::string& name, bool enabled)
{
    const QSignalBlocker blocker(events_);
    if (QListWidgetItem* item = findItem(name))
        item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
}

void QtDeviceEventView::appendLog(const std::string& line)
{
    // The first line waiting posts the call that shows them all. A dock that
    // is gone by then receives nothing: Qt drops the calls posted to it.
    if (waiting_.add(line))
        QMetaObject::invokeMethod(this, "showWaitingLines", Qt::QueuedConnection);
}

void QtDeviceEventView::showWaitingLines()
{
    // Taking empties the waiting list, so a later posted call may find nothing and return without
    // touching the log.
    const std::deque<std::string> lines = waiting_.take();
    if (lines.empty())
        return;
    // Joined into one string so the whole batch goes in with a single insert.
    QString text;
    for (const std::string& line : lines)
        text += QString::fromStdString(line) + QLatin1Char('\n');
    // A cursor of our own at the end: the user's cursor or selection in the
    // log never decides where a line goes.
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // Scrolled to the bottom so the newest line stays in view.
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void QtDeviceEventView::setEnabled(bool enabled)
{
    QDockWidget::setEnabled(enabled);
}

void QtDeviceEventView::closeEvent(QCloseEvent* event)
{
    // The controller learns of the close before the dock hides.
    guardedCall("QtDeviceEventView::closeEvent()", [this] { raise_event(closed, this); });
    QDockWidget::closeEvent(event);
}

} // namespace app::QtView
