#pragma once

#include "views/docks/IDeviceEventView.h"

#include <QDockWidget>
#include <deque>
#include <mutex>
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
// event thread calls it); its lines wait in a list under a mutex of ours and
// the GUI thread takes them from there. The call posted to the GUI thread
// names a method and carries nothing, so every byte of a line passes through
// that mutex, which the thread checker sees, never through Qt's event queue,
// whose locks it does not.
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
    // Lines appended and not yet shown, oldest first. While it holds any, a
    // call of showWaitingLines() is on its way. It keeps the last
    // kMaxLogLines only: older ones would drop out of the log at once.
    std::mutex waitingMutex_;
    std::deque<std::string> waiting_;
};

} // namespace app::QtView
