// The device-events dock fed by its controller while the camera library's
// event thread logs events and the GUI thread runs its event loop, as in the
// program. Meant for ThreadSanitizer as well: a line handed to the GUI thread
// through Qt's event queue alone (whose locks the checker cannot see) is a
// report there, which fails the test binary.

#include "PanelControllers.h"
#include "panels/DeviceEventsViewController.h"
#include "views/docks/DockTestSupport.h"
#include "views/docks/QtDeviceEventView.h"

#include <QListWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <thread>

using namespace quorel::test;
using app::QtView::QtDeviceEventView;

namespace {

class DeviceEventsDock : public PanelControllerTest {
protected:
    // The log's lines, without the empty one after the last line feed.
    QStringList logLines() const
    {
        QStringList lines = dock.log()->toPlainText().split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }

    DocksEnvironment environment;
    QtDeviceEventView dock{nullptr};
};

} // namespace

TEST_F(DeviceEventsDock, EventsLoggedOnTheCamerasThreadsReachTheDockWhole)
{
    open(kGigeName);
    auto controller = app::device_events_view_controller_factory()(dock, *model);
    dock.show();
    // The user ticks two events in the dock.
    for (const char* name : {"ExposureEnd", "FrameTriggerMissed"}) {
        const QList<QListWidgetItem*> items = dock.eventList()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        items.front()->setCheckState(Qt::Checked);
    }
    // The main controller's tick runs what the camera's handlers post.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { controller->processTimeouts(); });
    tick.start(16);

    // Two sources of events at once; the library delivers every event's
    // notification on the camera's event thread, which logs it.
    constexpr int kEach = 150;
    std::vector<std::thread> sources;
    for (const char* event : {"ExposureEnd", "FrameTriggerMissed"})
        sources.emplace_back([event] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(vsxsim_fire_event(kGigeColor, event));
        });
    const bool arrived = QTest::qWaitFor([&] { return logLines().size() >= 2 * kEach; }, kWaitLimitMs);
    for (std::thread& source : sources)
        source.join();
    flush();
    QCoreApplication::processEvents();

    EXPECT_TRUE(arrived) << logLines().size() << " lines";
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2 * kEach);
    int exposureEnds = 0;
    int missedTriggers = 0;
    for (const QString& line : lines) {
        if (line.startsWith("EventExposureEnd -> Timestamp: ") && line.contains(" FrameID: "))
            ++exposureEnds;
        else if (line.startsWith("EventFrameTriggerMissed -> Timestamp: "))
            ++missedTriggers;
        else
            ADD_FAILURE() << "not a whole event line: " << line.toStdString();
    }
    EXPECT_EQ(exposureEnds, kEach);
    EXPECT_EQ(missedTriggers, kEach);
    controller.reset();
}
