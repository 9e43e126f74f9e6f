#pragma once

#include "app/WaitingList.h"
#include "views/docks/IDeviceEventView.h"

#include <QDockWidget>
#include <string>

class QAction;
class QListWidget;
class QListWidgetItem;
class QTextEdit;

namespace app::QtView {

// The "Device Events" dock: the camera's event types with a check box each,
// a "Clear" action and the log of received events below them.
//
// Threads: appendLog() may be called from any thread (the camera library's
// event thread calls it); its lines wait in a WaitingList and the GUI thread
// takes them from there.
class QtDeviceEventView : public QDockWidget, public IDeviceEventView {
    Q_OBJECT

public:
    // The log keeps this many lines; older ones drop out at the top, so events
    // sent with every frame cannot grow it without end.
    static constexpr int kMaxLogLines = 5000;

    explicit QtDeviceEventView(QWidget* parent);

    void setEvents(std::vector<DeviceEventEntry> events) override;
    void selectEvent(const std::string& name) override;
    void setEventEnabled(const std::string& name, bool enabled) override;
    void appendLog(const std::string& line) override;
    void setEnabled(bool enabled) override;

    QListWidget* eventList() const { return events_; }
    QTextEdit* log() const { return log_; }
    QAction* clearAction() const { return clear_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QListWidgetItem* findItem(const std::string& name) const;
    // On the GUI thread: shows the lines appendLog() left waiting.
    Q_INVOKABLE void showWaitingLines();

    QListWidget* events_;
    QAction* clear_;
    QTextEdit* log_;
    // Lines appended and not yet shown. It keeps the last kMaxLogLines only:
    // older ones would drop out of the log at once.
    WaitingList<std::string> waiting_{kMaxLogLines};
};

} // namespace app::QtView
