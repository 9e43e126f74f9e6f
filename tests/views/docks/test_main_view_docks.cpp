// The main window's dock hosting: get-or-create with the caches, the tab group
// on the left with the newest raised, docks made elsewhere, closing, and the
// video format dialog.
#include "DockTestSupport.h"
#include "views/QtMainView.h"
#include "views/dialogs/IVideoformatFramerateDialog.h"
#include "views/dialogs/QtVideoformatFramerateDialog.h"
#include "views/docks/IHistogramSettingsView.h"
#include "views/docks/ILutView.h"
#include "views/docks/IParameterView.h"
#include "views/docks/ISequenceSettingsView.h"
#include "views/docks/ISequenceTimerView.h"
#include "views/docks/QtDeviceEventView.h"
#include "views/docks/QtHistogramSettingsView.h"
#include "views/docks/QtLutView.h"
#include "views/docks/QtParameterViewBase.h"
#include "views/docks/QtPropertyView.h"
#include "views/docks/QtSequenceSettingsView.h"
#include "views/docks/QtSequenceTimerView.h"
#include "views/liveview/QTabedLiveViewContainer.h"

#include <QDockWidget>
#include <QPushButton>

using app::QtMainView;
using app::QtView::QtPropertyView;
using quorel::test::EventRecord;
using quorel::test::run_posted;

namespace {

// The main window is shown in SetUp so the docks added to it can become visible and their tabs can
// be raised.
class MainViewDocksTest : public ::testing::Test {
protected:
    void SetUp() override { window.show(); }

    // Docks are handed out as IViewBase pointers; the cast reaches their QDockWidget side and
    // gives null for anything that is not a dock.
    static QDockWidget* dock(const std::shared_ptr<app::IViewBase>& view)
    {
        return dynamic_cast<QDockWidget*>(view.get());
    }

    // Declared before the window, so it is built first and outlives the window.
    quorel::test::DocksEnvironment environment;
    QtMainView window{0, 0, 1000, 700};
};

// A dock made outside the window, as a plug-in brings it.
class ForeignDock : public QDockWidget, public app::IViewBase {
public:
    ForeignDock() : QDockWidget(QStringLiteral("Foreign")) {}

protected:
    // Raises the IViewBase closed event with this dock as sender, then lets QDockWidget finish the
    // close.
    void closeEvent(QCloseEvent* event) override
    {
        app::raise_event(closed, this);
        QDockWidget::closeEvent(event);
    }
};

} // namespace

TEST_F(MainViewDocksTest, CachedDocksAreHandedOutUntilTheyClose)
{
    // The first call creates the dock; a second call while it is open returns the same shared
    // pointer.
    const auto first = window.devicePropertiesView();
    ASSERT_TRUE(first);
    EXPECT_EQ(window.devicePropertiesView(), first);
    auto* qdock = dynamic_cast<QtPropertyView*>(first.get());
    ASSERT_NE(qdock, nullptr);
    EXPECT_EQ(qdock->windowTitle(), "Device Properties");
    EXPECT_EQ(qdock->parent(), &window);
    // The device properties dock is the grouped configuration and has a description area.
    EXPECT_TRUE(qdock->grouped());
    EXPECT_NE(qdock->descriptionLabel(), nullptr);

    // The user closes it: the next request makes a new one; the old one stays
    // hidden and alive (controllers may still hold it).
    qdock->close();
    // After the user's close, the cache no longer hands out first.
    const auto second = window.devicePropertiesView();
    EXPECT_NE(second, first);
    run_posted();
    EXPECT_FALSE(qdock->isVisible());
    EXPECT_TRUE(dynamic_cast<QWidget*>(second.get())->isVisible());

    // Closing through the window works the same; a second close does nothing.
    EventRecord<> closed;
    closed.watch(second->closed);
    // Two closes through the window: only the first finds a cached dock, so closed is counted
    // once.
    window.closeDevicePropertiesView();
    window.closeDevicePropertiesView();
    EXPECT_EQ(closed.count(), 1u);
    EXPECT_NE(window.devicePropertiesView(), second);

    // An old dock closed again leaves the new one in the cache.
    const auto third = window.devicePropertiesView();
    // Closing the old first dock again leaves third cached, so a close clears the cache only when
    // the cached dock itself closes.
    qdock->close();
    EXPECT_EQ(window.devicePropertiesView(), third);

    const auto events = window.deviceEventView();
    EXPECT_EQ(window.deviceEventView(), events);
    // The device event dock follows the same cache rule.
    window.closeDeviceEventView();
    EXPECT_NE(window.deviceEventView(), events);
}

TEST_F(MainViewDocksTest, TheSequenceFilterLutAndHistogramDocksAreCachedUntilTheyClose)
{
    app::SequenceViewData first;
    first.filenamePrefix = L"First";
    // The data passed on the first request is what the dock keeps.
    const auto sequence = window.sequenceSettingsView(first);
    ASSERT_TRUE(sequence);
    app::SequenceViewData second;
    second.filenamePrefix = L"Second";
    EXPECT_EQ(window.sequenceSettingsView(second), sequence) << "an open dock is only raised";
    EXPECT_EQ(sequence->viewData.filenamePrefix, L"First")
        << "the arguments of a repeated request are not used";
    EXPECT_NE(dynamic_cast<app::QtView::QtSequenceSettingsView*>(sequence.get()), nullptr);

    // These four values fill the timer data; only nextFileName is checked below.
    const auto timer = window.sequenceTimerView({L"next.bmp", L"", 5, 0});
    const auto lut = window.lutView();
    const auto histogram = window.histogramSettingsView();
    const auto filter = window.filterSettingsView();
    // Repeated requests pass empty data, because an open dock is returned as it is and the values
    // are not used.
    EXPECT_EQ(window.sequenceTimerView({}), timer);
    EXPECT_EQ(window.lutView(), lut);
    EXPECT_EQ(window.histogramSettingsView(), histogram);
    EXPECT_EQ(window.filterSettingsView(), filter);
    EXPECT_EQ(timer->viewData.nextFileName, L"next.bmp");
    EXPECT_EQ(dock(filter)->windowTitle(), "Filter");
    EXPECT_NE(dynamic_cast<app::QtFilterSettingsView*>(filter.get()), nullptr);
    // All five are children of the window and sit in its left dock area.
    for (const std::shared_ptr<app::IViewBase>& view :
         std::vector<std::shared_ptr<app::IViewBase>>{sequence, timer, lut, histogram, filter}) {
        EXPECT_EQ(dock(view)->parent(), &window);
        EXPECT_EQ(window.dockWidgetArea(dock(view)), Qt::LeftDockWidgetArea);
    }

    // The timer and filter docks close through their own lists: closed by the
    // user, the next request makes a new one.
    dock(timer)->close();
    dock(filter)->close();
    EXPECT_NE(window.sequenceTimerView({}), timer);
    EXPECT_NE(window.filterSettingsView(), filter);
    dock(lut)->close();
    EXPECT_NE(window.lutView(), lut);

    // Closed through the window, each once.
    EventRecord<> sequenceClosed, timerClosed, histogramClosed;
    sequenceClosed.watch(sequence->closed);
    // This call makes a new timer dock, since the previous one was closed above.
    timerClosed.watch(window.sequenceTimerView({})->dockClosed);
    histogramClosed.watch(histogram->closed);
    window.closeSequenceSettingsView();
    // A repeated close finds nothing cached and raises nothing.
    window.closeSequenceSettingsView();
    window.closeSequenceTimerView();
    window.closeHistogramSettingsView();
    EXPECT_EQ(sequenceClosed.count(), 1u);
    EXPECT_EQ(timerClosed.count(), 1u);
    EXPECT_EQ(histogramClosed.count(), 1u);
    EXPECT_NE(window.sequenceSettingsView({}), sequence);
    EXPECT_NE(window.histogramSettingsView(), histogram);
    // Lut and filter: closing through the window empties their caches as well.
    const auto lastLut = window.lutView();
    const auto lastFilter = window.filterSettingsView();
    window.closeLutView();
    window.closeFilterSettingsView();
    EXPECT_NE(window.lutView(), lastLut);
    EXPECT_NE(window.filterSettingsView(), lastFilter);
}

TEST_F(MainViewDocksTest, DocksShareOneTabGroupOnTheLeftWithTheNewestRaised)
{
    // Three docks for one group: two cached ones and a property view made under its own title.
    auto* properties = dock(window.devicePropertiesView());
    auto* events = dock(window.deviceEventView());
    auto* settings = dynamic_cast<QDockWidget*>(window.newPropertyView(L"Overlay"));
    ASSERT_NE(settings, nullptr);
    // Runs the posted events before the dock layout is inspected.
    run_posted();

    for (QDockWidget* d : {properties, events, settings})
        EXPECT_EQ(window.dockWidgetArea(d), Qt::LeftDockWidgetArea) << d->windowTitle().toStdString();
    // The docks tabbed together with settings; the other two must be among them.
    const QList<QDockWidget*> group = window.tabifiedDockWidgets(settings);
    EXPECT_TRUE(group.contains(properties));
    EXPECT_TRUE(group.contains(events));
    // A hidden tab has an empty visible region, which is how the raised tab is told apart.
    EXPECT_FALSE(settings->visibleRegion().isEmpty()) << "the newest is the visible tab";
    EXPECT_TRUE(properties->visibleRegion().isEmpty());
    EXPECT_TRUE(events->visibleRegion().isEmpty());

    // Asking again for an open dock raises it.
    window.deviceEventView();
    run_posted();
    EXPECT_FALSE(events->visibleRegion().isEmpty());
    EXPECT_TRUE(settings->visibleRegion().isEmpty());

    auto* view = dynamic_cast<QtPropertyView*>(settings);
    EXPECT_EQ(view->windowTitle(), "Overlay");
    // newPropertyView gives the settings configuration: no groups, no buttons and no description
    // area.
    EXPECT_FALSE(view->grouped());
    EXPECT_TRUE(view->buttons().empty());
    EXPECT_EQ(view->descriptionLabel(), nullptr);
}

TEST_F(MainViewDocksTest, DevicePropertiesButtonsRaiseTheWindowsRequests)
{
    // Recorders on the window's own events; the dock's buttons must raise these with the window as
    // sender.
    EventRecord<> updates, resets;
    updates.watch(window.updateDeviceRequested);
    resets.watch(window.resetDeviceRequested);
    auto* view = dynamic_cast<QtPropertyView*>(window.devicePropertiesView().get());
    ASSERT_EQ(view->buttons().size(), 2u);
    EXPECT_EQ(view->buttons()[0]->text(), "Update");
    EXPECT_EQ(view->buttons()[1]->text(), "Reset");
    view->buttons()[0]->click();
    view->buttons()[1]->click();
    // Two clicks on Reset give two requests, because each click is reported.
    view->buttons()[1]->click();
    EXPECT_EQ(updates.count(), 1u);
    EXPECT_EQ(resets.count(), 2u);
    EXPECT_EQ(updates.senders[0], static_cast<app::IViewBase*>(&window));
}

TEST_F(MainViewDocksTest, ADockBroughtFromElsewhereResetsItsHolderWhenClosed)
{
    // Once added, the window is its parent, and the no-op deleter keeps the shared pointer from
    // deleting the dock a second time.
    auto* foreign = new ForeignDock;
    std::shared_ptr<app::IViewBase> holder(foreign, [](app::IViewBase*) {});
    window.addDockView(holder);
    run_posted();
    EXPECT_EQ(foreign->parent(), &window);
    EXPECT_EQ(window.dockWidgetArea(foreign), Qt::LeftDockWidgetArea);

    // Closing resets the holder the window was given, so the caller's shared pointer becomes
    // empty.
    foreign->close();
    EXPECT_FALSE(holder) << "the caller's pointer is reset";

    // A view that is not a dock is ignored.
    std::shared_ptr<app::IViewBase> plain = std::make_shared<app::IViewBase>();
    window.addDockView(plain);
    EXPECT_TRUE(plain);
    // The window attached no handler to its closed event.
    EXPECT_TRUE(plain->closed.empty());

    // A holder given another view meanwhile keeps that one.
    auto* again = new ForeignDock;
    std::shared_ptr<app::IViewBase> reused(again, [](app::IViewBase*) {});
    window.addDockView(reused);
    // The holder is given another view before the close, so the window finds it no longer holding
    // the dock and leaves it alone.
    reused = plain;
    again->close();
    EXPECT_EQ(reused, plain);
}

TEST_F(MainViewDocksTest, ClosingTheWindowClosesEveryDockFirst)
{
    // Each handler appends its name: the timer closes first, the three property docks follow in
    // their creation order, then filter and lut, and closing comes last.
    std::vector<std::string> order;
    const auto properties = window.devicePropertiesView();
    const auto events = window.deviceEventView();
    app::IPropertyView* settings = window.newPropertyView(L"Overlay");
    properties->closed.push_back([&](app::IViewBase*) { order.push_back("properties"); });
    events->closed.push_back([&](app::IViewBase*) { order.push_back("events"); });
    settings->closed.push_back([&](app::IViewBase*) { order.push_back("settings"); });
    window.closing.push_back([&](app::IViewBase*) { order.push_back("closing"); });

    const auto timer = window.sequenceTimerView({});
    const auto filter = window.filterSettingsView();
    const auto lut = window.lutView();
    timer->dockClosed.push_back([&](app::IViewBase*) { order.push_back("timer"); });
    filter->dockClosed.push_back([&](app::IViewBase*) { order.push_back("filter"); });
    lut->closed.push_back([&](app::IViewBase*) { order.push_back("lut"); });

    window.close();
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "properties", "events", "settings", "filter", "lut",
                                               "closing"}));
    // After the close, every cache hands out a new dock.
    EXPECT_NE(window.devicePropertiesView(), properties) << "the caches were emptied";
    EXPECT_NE(window.filterSettingsView(), filter);
    EXPECT_NE(window.lutView(), lut);
}

TEST_F(MainViewDocksTest, EveryVideoFormatRequestGetsANewModelessDialog)
{
    // Two requests give two separate dialogs; none is reused.
    const auto first = window.openVideoFormatDialog();
    const auto second = window.openVideoFormatDialog();
    ASSERT_TRUE(first);
    EXPECT_NE(first, second);
    auto* dialog = dynamic_cast<app::QtView::QtVideoformatFramerateDialog*>(first.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), &window);
    EXPECT_TRUE(dialog->isVisible());
    // Modeless, so it does not block the window.
    EXPECT_FALSE(dialog->isModal());
    // reject() closes the dialog while the shared pointer still holds it.
    dialog->reject();
    EXPECT_TRUE(first) << "the pointer never deletes the dialog";
    // The rejected dialog still answers; with no format chosen, pixelformat is empty.
    EXPECT_EQ(first->pixelformat(), "");
}

// The window gave the dock column the width of its row of tabs, so that every
// dock opened widened it until the live views were a strip at their minimum.
// The column takes what its docks ask for, at most 40 % of the window, and
// the tabs scroll.
TEST_F(MainViewDocksTest, HoweverManyDocksOpenTheLiveViewsKeepTheirShare)
{
    // The window's width before any dock is added; adding docks must leave it unchanged.
    const int width = window.width();
    // Twelve holders kept for the whole test, so no holder is dropped while the window hosts its
    // dock.
    std::vector<std::shared_ptr<app::IViewBase>> holders(12);
    for (size_t i = 0; i < holders.size(); ++i) {
        auto* dock = new ForeignDock();
        dock->setWindowTitle(QString("Recording Settings %1").arg(i));
        auto* content = new QWidget;
        // Each dock asks for 240 pixels through its content's minimum width.
        content->setMinimumWidth(240);
        dock->setWidget(content);
        // No-op deleter: the window, as parent, owns the dock.
        holders[i] = std::shared_ptr<app::IViewBase>(dock, [](app::IViewBase*) {});
        window.addDockView(holders[i]);
        // The posted layout work runs before each round's checks.
        run_posted();
        EXPECT_EQ(window.width(), width) << i;
        // The live views keep at least 55 % of the window, below the 60 % a column capped at 40 %
        // leaves them.
        EXPECT_GE(window.liveViewContainer()->width(), window.width() * 55 / 100) << i;
        // Each dock still gets at least its content's minimum width.
        EXPECT_GE(dock->width(), 240) << i;
    }
}
