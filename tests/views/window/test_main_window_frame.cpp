// The frameless main window: edge hit test and resizing, hover cursors, keys,
// cursor modes, the first-show event, the tick, its schedule and its guard,
// and handlers that survive throwing subscribers.

#include "WindowTestSupport.h"
#include "support/LogCapture.h"
#include "support/WaitLimit.h"
#include "views/QtMainView.h"
#include "views/liveview/PaintRequests.h"
#include "views/liveview/QLiveViewPanel.h"
#include "views/liveview/QTabedLiveViewContainer.h"
#include "views/window/QTitleBar.h"
#include "views/window/Ribbon.h"
#include "views/window/WindowEdges.h"
#include "views/window/WindowPlacement.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace app::QtView;
using quorel::test::send_mouse_global;

TEST(WindowEdges, HitTestEdgesBeforeCorners)
{
    // L = 100, T = 200, W = 400, H = 300: L + W = 500 and T + H = 500 are one
    // past the frame.
    const QRect frame(100, 200, 400, 300);
    struct Case {
        QPoint point;
        int edge;
    };
    const Case cases[] = {
        {{100, 300}, kEdgeLeft},       {{95, 300}, kEdgeLeft}, // the left band reaches e outside
        {{94, 300}, kEdgeNone},        {{105, 300}, kEdgeLeft},        {{106, 300}, kEdgeNone},
        {{102, 495}, kEdgeLeft}, // py = T + H - e: left, not bottom-left
        {{102, 205}, kEdgeLeft},       {{500, 300}, kEdgeRight},       {{501, 300}, kEdgeNone},
        {{495, 300}, kEdgeRight},      {{300, 500}, kEdgeBottom},      {{300, 501}, kEdgeNone},
        {{300, 200}, kEdgeTop},        {{300, 199}, kEdgeNone},        {{300, 205}, kEdgeTop},
        {{102, 497}, kEdgeBottomLeft}, {{498, 498}, kEdgeBottomRight}, {{498, 202}, kEdgeTopRight},
        {{102, 202}, kEdgeTopLeft},    {{98, 202}, kEdgeNone}, // corners end at the frame
        {{300, 350}, kEdgeNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_edge_at(c.point, frame, 5), c.edge) << c.point.x() << "," << c.point.y();
}

TEST(WindowEdges, ResizeStepKeepsTheEdgeAtTheMinimum)
{
    const QRect start(QPoint(100, 200), QPoint(499, 499)); // 400 x 300
    const QSize minimum(300, 200);
    const QPoint current = start.topLeft();
    struct Case {
        const char* name;
        int edge;
        QPoint pointer;
        QRect result;
    };
    const Case cases[] = {
        {"left edge out", kEdgeLeft, {50, 0}, QRect(QPoint(50, 200), QPoint(499, 499))},
        {"left edge past the minimum", kEdgeLeft, {300, 0}, QRect(QPoint(100, 200), QPoint(499, 499))},
        {"top edge past the minimum", kEdgeTop, {0, 400}, QRect(QPoint(100, 200), QPoint(499, 499))},
        {"top edge up", kEdgeTop, {0, 150}, QRect(QPoint(100, 150), QPoint(499, 499))},
        {"bottom-right", kEdgeBottomRight, {600, 650}, QRect(QPoint(100, 200), QPoint(600, 650))},
        {"top-left", kEdgeTopLeft, {90, 190}, QRect(QPoint(90, 190), QPoint(499, 499))},
        {"top-right", kEdgeTopRight, {550, 180}, QRect(QPoint(100, 180), QPoint(550, 499))},
        {"bottom-left", kEdgeBottomLeft, {80, 520}, QRect(QPoint(80, 200), QPoint(499, 520))},
        {"right edge", kEdgeRight, {520, 0}, QRect(QPoint(100, 200), QPoint(520, 499))},
        {"bottom edge", kEdgeBottom, {0, 530}, QRect(QPoint(100, 200), QPoint(499, 530))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_resize_step(start, c.edge, c.pointer, minimum, current), c.result) << c.name;
}

// A window rectangle goes into the available area of the screen it overlaps
// most: shrunk where it is larger, moved just as far as it must, and onto the
// primary screen when it overlaps none (its screen is gone).
TEST(WindowPlacement, TheRectangleIsFittedIntoAScreensAvailableArea)
{
    // 1600 x 1000 at a scale of 1.5 is 1066 x 666, here with a panel of 30 on
    // top; a second screen to its right.
    const std::vector<ScreenArea> areas = {{QRect(0, 30, 1066, 636), 1.5}, {QRect(1066, 0, 1920, 1080), 1.0}};
    struct Case {
        const char* name;
        QRect wanted;
        size_t primary;
        QRect fitted;
    };
    const Case cases[] = {
        {"fits as it is", QRect(100, 100, 800, 500), 0, QRect(100, 100, 800, 500)},
        {"the default size at scale 1.5", QRect(32, 24, 1280, 700), 0, QRect(0, 30, 1066, 636)},
        {"partly beyond the right edge", QRect(600, 100, 800, 500), 0, QRect(266, 100, 800, 500)},
        {"its title bar above the screen", QRect(100, -200, 800, 500), 0, QRect(100, 30, 800, 500)},
        {"mostly on the second screen", QRect(1000, 100, 800, 500), 0, QRect(1066, 100, 800, 500)},
        {"larger than the second screen", QRect(1200, -50, 2500, 1500), 0, QRect(1066, 0, 1920, 1080)},
        {"on a screen that is gone", QRect(-2000, 300, 800, 500), 0, QRect(0, 166, 800, 500)},
        {"gone, the second screen primary", QRect(-2000, 300, 800, 500), 1, QRect(1066, 300, 800, 500)},
        {"far below every screen", QRect(200, 5000, 800, 500), 0, QRect(200, 166, 800, 500)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_window_rect(c.wanted, areas, c.primary), c.fitted) << c.name;
    EXPECT_EQ(fit_window_rect(QRect(-50, -50, 5000, 5000), {}, 0), QRect(-50, -50, 5000, 5000));
}

// At a display scale the window system rounds the window's position and size
// to device pixels on their own: the fitted window still ends on the screen's
// last device pixel or before it, at every common scale, wherever the wanted
// rectangle pushes it (sizes whose rounding goes up included), and it is not
// made smaller than it must be.
TEST(WindowPlacement, TheFittedWindowStaysWithinTheScreensDevicePixels)
{
    const QSize device(1600, 1000);
    const QRect wanted[] = {
        QRect(32, 24, 1280, 900),    // the default size, on a smaller screen
        QRect(5000, 5000, 802, 602), // beyond the bottom right, odd rounding
        QRect(5000, 5000, 803, 603),   QRect(5000, 5000, 801, 501),
        QRect(-300, -300, 4000, 3000), // from a larger screen
    };
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        // The area as the application sees it: device pixels over the scale, rounded.
        const QRect area(0, 0, qRound(device.width() / scale), qRound(device.height() / scale));
        for (const QRect& rect : wanted) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", wanted " << rect.x() << "," << rect.y()
                                            << " " << rect.width() << "x" << rect.height());
            const QRect fitted = fit_window_rect(rect, {{area, scale}}, 0);
            // As the window system places it.
            const QRect placed(QPoint(fitted.topLeft()) * scale, QSize(fitted.size()) * scale);
            EXPECT_GE(placed.left(), 0);
            EXPECT_GE(placed.top(), 0);
            EXPECT_LE(placed.left() + placed.width(), device.width());
            EXPECT_LE(placed.top() + placed.height(), device.height());
            EXPECT_GE(fitted.width(), std::min(rect.width(), area.width()) - 1);
            EXPECT_GE(fitted.height(), std::min(rect.height(), area.height()) - 1);
        }
    }
}

// The window takes the fitted rectangle, made or placed later by the stored
// settings: the whole of it is on the screen.
TEST(WindowPlacement, TheMainWindowLiesWhollyOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    app::QtMainView view{-400, screen.height() - 100, screen.width() + 600, screen.height() + 300};
    EXPECT_EQ(view.geometry(), screen);
    view.setGeometry({screen.width() - 100, -300}, {screen.width() / 2, screen.height() / 2});
    EXPECT_EQ(view.geometry(), QRect(screen.width() - screen.width() / 2, screen.top(), screen.width() / 2,
                                     screen.height() / 2));
}

struct MainWindowTest : ::testing::Test {
    app::QtMainView view{100, 100, 800, 600};
};

TEST_F(MainWindowTest, DraggingAnEdgeResizes)
{
    view.setMinimumSize(400, 300);
    view.show();
    const QRect before = view.frameGeometry();
    const int y = before.center().y();

    send_mouse_global(&view, QEvent::MouseButtonPress, QPoint(before.left() + 2, y), Qt::LeftButton,
                      Qt::LeftButton);
    send_mouse_global(&view, QEvent::MouseMove, QPoint(before.left() - 48, y), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view.frameGeometry().left(), before.left() - 48);
    EXPECT_EQ(view.frameGeometry().right(), before.right());
    // Past the minimum width the left edge stays where it is.
    send_mouse_global(&view, QEvent::MouseMove, QPoint(before.right() - 100, y), Qt::NoButton,
                      Qt::LeftButton);
    EXPECT_EQ(view.frameGeometry().left(), before.left() - 48);
    EXPECT_GE(view.width(), 400);
    send_mouse_global(&view, QEvent::MouseButtonRelease, QPoint(before.right() - 100, y), Qt::LeftButton,
                      Qt::NoButton);

    // A press away from the edges resizes nothing.
    const QRect settled = view.frameGeometry();
    send_mouse_global(&view, QEvent::MouseButtonPress, settled.center(), Qt::LeftButton, Qt::LeftButton);
    send_mouse_global(&view, QEvent::MouseMove, settled.center() + QPoint(40, 40), Qt::NoButton,
                      Qt::LeftButton);
    EXPECT_EQ(view.frameGeometry(), settled);
}

TEST_F(MainWindowTest, HoverCursors)
{
    view.show();
    const QRect frame = view.frameGeometry();
    const int y = frame.center().y();
    send_mouse_global(&view, QEvent::MouseMove, QPoint(frame.left() + 1, y), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeHorCursor);
    send_mouse_global(&view, QEvent::MouseMove, frame.bottomRight(), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeFDiagCursor);

    // Holding the button keeps the cursor while the pointer leaves the edge.
    send_mouse_global(&view, QEvent::MouseButtonPress, frame.bottomRight(), Qt::LeftButton, Qt::LeftButton);
    send_mouse_global(&view, QEvent::MouseButtonRelease, frame.center(), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeFDiagCursor);
    send_mouse_global(&view, QEvent::MouseMove, frame.center(), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);

    // Maximised: no resize cursor, and one shown before goes.
    send_mouse_global(&view, QEvent::MouseMove, QPoint(frame.left() + 1, y), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeHorCursor);
    view.showMaximized();
    const QRect maximised = view.frameGeometry();
    send_mouse_global(&view, QEvent::MouseMove, QPoint(maximised.left() + 1, maximised.center().y()),
                      Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MainWindowTest, KeysReachTheLists)
{
    std::vector<int> down, up;
    view.keyDown.push_back([&](app::IViewBase* sender, kyrgx::Keys key) {
        EXPECT_EQ(sender, &view);
        down.push_back(key);
    });
    view.keyUp.push_back([&](app::IViewBase*, kyrgx::Keys key) { up.push_back(key); });
    const std::pair<int, int> keys[] = {
        {Qt::Key_Shift, 42}, {Qt::Key_Return, 28},    {Qt::Key_Enter, 28},
        {Qt::Key_A, 30},     {Qt::Key_QuoteLeft, 41}, {Qt::Key_MediaPlay, 240},
    };
    for (const auto& [qt, code] : keys) {
        QKeyEvent press(QEvent::KeyPress, qt, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
        QKeyEvent repeat(QEvent::KeyPress, qt, Qt::NoModifier, QString(), true); // auto-repeat: left out
        QCoreApplication::sendEvent(&view, &repeat);
        QKeyEvent release(QEvent::KeyRelease, qt, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &release);
        ASSERT_FALSE(down.empty());
        EXPECT_EQ(down.back(), code) << qt;
    }
    EXPECT_EQ(down, (std::vector<int>{42, 28, 28, 30, 41, 240}));
    EXPECT_EQ(up, down);

    // A key goes from the widget it is sent to up through the parents that
    // leave it: from the live view's panel, the central widget or the docked
    // ribbon it reaches the window, and is raised once, as is its release.
    auto* ribbonDock = view.findChild<QDockWidget*>(QStringLiteral("RibbonDock"));
    ASSERT_NE(ribbonDock, nullptr);
    QWidget* const senders[] = {view.liveViewPanel(), view.centralWidget(), ribbonDock};
    for (QWidget* sender : senders) {
        SCOPED_TRACE(sender->objectName().toStdString());
        down.clear();
        up.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QCoreApplication::sendEvent(sender, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
        QCoreApplication::sendEvent(sender, &release);
        EXPECT_EQ(down, (std::vector<int>{57}));
        EXPECT_EQ(up, (std::vector<int>{57}));
    }

    // A key typed into a field is the field's: its release, which the field
    // leaves, is not raised either.
    down.clear();
    up.clear();
    auto* field = new QLineEdit(view.centralWidget());
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(field, &typed);
    QKeyEvent typedUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(field, &typedUp);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    EXPECT_TRUE(down.empty());
    EXPECT_TRUE(up.empty());
    delete field;
}

TEST_F(MainWindowTest, CursorModes)
{
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    view.setCursorMode(1);
    view.setCursorMode(1); // the mode already set: nothing happens
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BitmapCursor); // "cursor_cross.png"
    const QPoint hotSpot = QApplication::overrideCursor()->hotSpot();
    EXPECT_EQ(hotSpot, QPoint(16, 16));
    view.setCursorMode(0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // installed once, removed once

    const std::pair<int, Qt::CursorShape> shapes[] = {
        {2, Qt::SizeVerCursor},   {3, Qt::SizeHorCursor}, {4, Qt::SizeFDiagCursor},
        {5, Qt::SizeBDiagCursor}, {6, Qt::SizeAllCursor}, {7, Qt::PointingHandCursor},
        {0, Qt::ArrowCursor},     {99, Qt::ArrowCursor},
    };
    for (const auto& [mode, shape] : shapes) {
        view.setCursorMode(mode);
        EXPECT_EQ(view.cursor().shape(), shape) << mode;
    }

    // The cross-hair goes when another mode takes over, and the window never
    // takes off an override cursor someone else set.
    view.setCursorMode(1);
    view.setCursorMode(3);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    view.setCursorMode(0);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
}

TEST_F(MainWindowTest, LoadedOnceOneTurnAfterTheFirstShow)
{
    int loaded = 0;
    view.loaded.push_back([&](app::IViewBase* sender) {
        EXPECT_EQ(sender, &view);
        ++loaded;
    });
    view.show();
    EXPECT_EQ(loaded, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded, 1);
    view.hide();
    view.show();
    view.showMinimized();
    view.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded, 1);
}

TEST_F(MainWindowTest, ANestedLoopInATickHoldsTheNextTicks)
{
    auto* timer = view.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 16);
    int depth = 0, deepest = 0, ticks = 0, held = 0;
    // While held, the window's timer raises the held tick's list instead.
    view.tickHeld.push_back([&](app::IViewBase*) { held += depth; });
    view.tick.push_back([&](app::IViewBase*) {
        ++ticks;
        deepest = std::max(deepest, ++depth);
        if (ticks == 1) {
            // A modal box would run this loop: stay in it for three turns of
            // another 16 ms timer.
            QEventLoop nested;
            QTimer other;
            int fired = 0;
            QObject::connect(&other, &QTimer::timeout, &nested, [&] {
                if (++fired == 3)
                    nested.quit();
            });
            other.start(16);
            nested.exec();
        } else if (ticks == 2) {
            QCoreApplication::exit(0);
        }
        --depth;
    });
    QApplication::exec();
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(ticks, 2);
    EXPECT_GE(held, 1);
}

// The tick runs as its subscribers ask: every 16 ms, once after a delay, or
// not at all until a waker (any thread) or a live view that is to paint wakes
// it; a box opened in a tick that sleeps gets its held tick when woken.
TEST_F(MainWindowTest, TheTickRunsAsItsSubscribersAskAndSleepsUntilWoken)
{
    auto* timer = view.findChild<QTimer*>("tickTimer");
    auto* panel = view.findChild<app::QLiveViewPanel*>();
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(panel, nullptr);
    view.show();
    const std::function<void()> wake = view.tickWaker();
    const auto wakeFromAnotherThread = [&wake] { std::thread(wake).join(); };
    // Generous limits: the machine may be busy; each wait ends once it holds.
    const auto waitFor = [](const std::function<bool()>& done) {
        constexpr qint64 kLimitMs = std::chrono::milliseconds(quorel::test::kWaitLimit).count();
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < kLimitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    // The window settles first: its layout resizes the live-view panel in the
    // turns after the show (later still on a busy machine), and a resize asks
    // for a paint, which wakes the tick. Ticks count from the first after the
    // panel kept its size and asked for no paint through five ticks.
    bool settled = false;
    int steady = 0;
    QSize lastSize;
    int ticks = 0, held = 0;
    QEventLoop* box = nullptr;
    const std::vector<int32_t> asks = {-1, 250, app::IMainView::kTickInterval, -1, -1};
    view.tickHeld.push_back([&](app::IViewBase*) {
        ++held;
        if (box)
            box->quit();
    });
    view.tick.push_back([&](app::IViewBase*) {
        if (!settled) {
            const bool same = panel->size() == lastSize && !lastSize.isEmpty();
            const uint32_t asked = panel->paintRequests()->take(); // painted
            steady = same && asked == 0 ? steady + 1 : 0;
            lastSize = panel->size();
            settled = steady == 5;
            return;
        }
        panel->paintRequests()->take(); // painted (this platform draws no OpenGL)
        if (static_cast<size_t>(ticks) < asks.size())
            view.scheduleTick(asks[static_cast<size_t>(ticks)]);
        if (++ticks == 4) {
            // A box in a tick that sleeps: a wake raises the held tick.
            QEventLoop nested;
            box = &nested;
            wakeFromAnotherThread();
            QTimer::singleShot(60000, &nested, &QEventLoop::quit);
            nested.exec();
            box = nullptr;
        }
    });

    ASSERT_TRUE(waitFor([&] { return settled; }));
    ASSERT_TRUE(waitFor([&] { return ticks >= 1; }));
    ASSERT_EQ(ticks, 1) << "a tick that was asked for none ran again unwoken";
    EXPECT_FALSE(timer->isActive()) << "asked for no tick";
    wakeFromAnotherThread();
    ASSERT_TRUE(waitFor([&] { return ticks == 2; }));
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 250);
    ASSERT_TRUE(waitFor([&] { return ticks == 3; }));
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), app::IMainView::kTickInterval);
    ASSERT_TRUE(waitFor([&] { return ticks == 4; }));
    EXPECT_GE(held, 1);
    EXPECT_FALSE(timer->isActive());

    // A live view that is to paint wakes it too.
    std::thread([&view = view] { view.requestLiveViewPaint(app::PAINT_CONTENT); }).join();
    ASSERT_TRUE(waitFor([&] { return ticks == 5; }));
    EXPECT_FALSE(timer->isActive());
    // Nobody asks any more: the 16 ms tick.
    wakeFromAnotherThread();
    ASSERT_TRUE(waitFor([&] { return ticks == 6; }));
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
}

TEST_F(MainWindowTest, ThrowingSubscribersAreLoggedAndTheTickGoesOn)
{
    quorel::test::LogCapture log;
    int ticks = 0;
    view.tick.push_back([&](app::IViewBase*) {
        if (++ticks == 1)
            throw std::runtime_error("tick broke");
        QCoreApplication::exit(0);
    });
    view.keyDown.push_back([](app::IViewBase*, kyrgx::Keys) { throw std::runtime_error("key broke"); });
    QApplication::exec();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(log.count(spdlog::level::err, "QtMainView::tick() failed: tick broke"), 1);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    EXPECT_EQ(log.count(spdlog::level::err, "QtMainView::keyDown() failed: key broke"), 1);
}

TEST_F(MainWindowTest, FrameAndStates)
{
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(view.testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_EQ(view.contentsMargins(), QMargins(6, 0, 6, 0));
    EXPECT_EQ(view.menuWidget(), view.titleBar());

    view.setTitle(L"Quorel 4.0");
    EXPECT_EQ(view.windowTitle(), "Quorel 4.0");
    view.setGeometry({20, 30}, {640, 480});
    EXPECT_EQ(view.pos(), QPoint(20, 30));
    EXPECT_EQ(view.size(), QSize(640, 480));

    std::vector<kyrgx::Vec2<int>> moves, sizes;
    view.moved.push_back([&](app::IViewBase*, kyrgx::Vec2<int> at) { moves.push_back(at); });
    view.resized.push_back([&](app::IViewBase*, kyrgx::Vec2<int> size) { sizes.push_back(size); });
    view.show();
    view.move(40, 50);
    view.resize(700, 500);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), (kyrgx::Vec2<int>{40, 50}));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), (kyrgx::Vec2<int>{700, 500}));

    EXPECT_FALSE(view.isMinimized());
    view.showMinimized();
    EXPECT_TRUE(view.isMinimized());
    view.showNormal();
    EXPECT_FALSE(view.isMinimized());

    int closing = 0;
    view.closing.push_back([&](app::IViewBase*) { ++closing; });
    view.close();
    EXPECT_EQ(closing, 1);
}

TEST_F(MainWindowTest, TheLiveViewsFillTheCentralGridUnderTheRibbon)
{
    auto* grid = qobject_cast<QGridLayout*>(view.centralWidget()->layout());
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(view.liveViewContainer(), nullptr);
    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), view.liveViewContainer());
    EXPECT_EQ(grid->count(), 1);
    EXPECT_EQ(view.liveViewContainer()->parentWidget(), view.centralWidget());

    // Title bar on top, the ribbon dock under it, then the live views, then
    // the status bar, each below the one before.
    view.show();
    QCoreApplication::processEvents();
    auto top_in_window = [&](QWidget* w) { return w->mapTo(&view, QPoint(0, 0)).y(); };
    auto bottom_in_window = [&](QWidget* w) { return top_in_window(w) + w->height(); };
    EXPECT_EQ(top_in_window(view.titleBar()), 0);
    EXPECT_LE(bottom_in_window(view.titleBar()), top_in_window(view.ribbon()));
    EXPECT_LE(bottom_in_window(view.ribbon()), top_in_window(view.liveViewContainer()));
    EXPECT_LE(bottom_in_window(view.liveViewContainer()), top_in_window(view.statusBar()));
    EXPECT_GT(view.liveViewContainer()->height(), 300);
}

} // namespace
