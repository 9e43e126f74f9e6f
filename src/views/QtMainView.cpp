#include "views/QtMainView.h"

#include "kyrgx/qt/PixmapCache.h"
#include "kyrgx/qt/QtKeyTable.h"
#include "views/liveview/QLiveViewPanel.h"
#include "views/window/GuardedCall.h"
#include "views/window/HeldKeys.h"
#include "views/window/QTitleBar.h"
#include "views/window/WindowEdges.h"
#include "views/window/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>

#include <utility>

namespace app {

QtMainView::QtMainView(int x, int y, int width, int height, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("mainWindow"));
    setMouseTracking(true);
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_Hover);
    installEventFilter(this);
    heldKeys_ = new QtView::HeldKeys(
        [this](kyrgx::Keys code) {
            QtView::run_guarded("QtMainView::keyDown", [&] { raise_event(keyDown, this, code); });
        },
        [this](kyrgx::Keys code) {
            QtView::run_guarded("QtMainView::keyUp", [&] { raise_event(keyUp, this, code); });
        },
        this);
    setContentsMargins(6, 0, 6, 0); // the side strips where the window's own mouse events arrive

    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("centralWidget"));
    central_->installEventFilter(this);
    setUpDocks();

    titleBar_ = new QtView::QTitleBar(this);
    setMenuWidget(titleBar_);

    centralLayout_ = new QGridLayout(central_);
    centralLayout_->setSpacing(6);
    centralLayout_->setContentsMargins(0, 0, 0, 0);
    buildLiveViewArea(central_);

    setUpTick();

    buildStatusBar();
    buildTitleBarButtons();
    buildRibbon();

    setCentralWidget(central_);
    placeOnScreen(QRect(x, y, width, height));
}

QtMainView::~QtMainView()
{
    // Hiding the window during its destruction changes the focus window: no
    // release is raised from a window that is going.
    delete std::exchange(heldKeys_, nullptr);
    endTick();
    if (crossCursorInstalled_)
        QApplication::restoreOverrideCursor();
}

// ---- cursor, title, geometry, state

void QtMainView::setCursorMode(int mode)
{
    if (mode == cursorMode_)
        return;
    cursorMode_ = mode;
    // Only the window's own cross-hair is taken off the application's override
    // stack, and it goes whenever another mode takes over.
    if (crossCursorInstalled_) {
        QApplication::restoreOverrideCursor();
        crossCursorInstalled_ = false;
    }
    switch (mode) {
    case 0:
        unsetCursor();
        break;
    case 1: {
        const QPixmap cross = cached_pixmap(L"cursor_cross.png");
        QApplication::setOverrideCursor(cross.isNull()
                                            ? QCursor(Qt::CrossCursor)
                                            : QCursor(cross, -(cross.width() / 2), -(cross.height() / 2)));
        crossCursorInstalled_ = true;
        break;
    }
    default: {
        // 2 to 7: the window's own cursor; any other mode none.
        static const Qt::CursorShape kShapes[] = {Qt::SizeVerCursor,   Qt::SizeHorCursor,
                                                  Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                                  Qt::SizeAllCursor,   Qt::PointingHandCursor};
        if (mode >= 2 && mode <= 7)
            setCursor(kShapes[mode - 2]);
        else
            unsetCursor();
        break;
    }
    }
}

void QtMainView::setTitle(const std::wstring& title)
{
    setWindowTitle(QString::fromStdWString(title));
}

void QtMainView::setGeometry(kyrgx::Vec2<int> position, kyrgx::Vec2<int> size)
{
    placeOnScreen(QRect(position.x, position.y, size.x, size.y));
}

void QtMainView::placeOnScreen(const QRect& wanted)
{
    // A stored rectangle may come from a larger screen, a higher scale, or a
    // screen that is gone: the whole window, its status bar and its close
    // button included, stays within reach.
    const QRect fitted = QtView::fit_window_rect_to_screens(wanted);
    resize(fitted.size());
    move(fitted.topLeft());
}

bool QtMainView::isMinimized()
{
    return recordedState_.load() == static_cast<int>(Qt::WindowMinimized);
}

// ---- edges and keys

void QtMainView::hover(QPoint global)
{
    if (isFullScreen() || isMaximized()) {
        if (edgeCursor_) {
            setCursorMode(0);
            edgeCursor_ = false;
        }
        return;
    }
    if (pressed_)
        return; // the cursor stays during a drag
    hoverEdge_ = QtView::window_edge_at(global, frameGeometry(), edgeWidth_);
    const int mode = QtView::window_edge_cursor_mode(hoverEdge_);
    if (mode != 0) {
        setCursorMode(mode);
        edgeCursor_ = true;
    } else if (edgeCursor_) {
        setCursorMode(0);
        edgeCursor_ = false;
    }
}

void QtMainView::resizeStep(QPoint global)
{
    const QRect next =
        QtView::window_resize_step(resizeRect_, pressEdge_, global, minimumSize(), frameGeometry().topLeft());
    QMainWindow::setGeometry(next);
    resizeRect_ = next;
}

// A key event goes from the focused widget up through its parents until one
// takes it, and the window watches itself, its central widget and its docks:
// an ignored key passes several of them. Its press is raised once, where its
// way ends, at a window (this one, or a floating dock); a docked dock and the
// central widget hand it on to this window. A key typed into a field of a
// dock is the field's alone. Releases are the held keys' (HeldKeys): they
// are raised wherever they go, or when the keyboard goes elsewhere first.
// A shortcut takes Ctrl from the key event itself, never from a key state
// kept between events.
void QtMainView::filterKey(QObject* watched, QEvent* event)
{
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::KeyPress || !widget || !widget->isWindow() || !heldKeys_)
        return;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!heldKeys_->press(*key))
        return;
    const kyrgx::Keys code = static_cast<kyrgx::Keys>(qt_key_to_keys(key->key()));
    if (code != kyrgx::KEY_LEFTCTRL && key->modifiers().testFlag(Qt::ControlModifier))
        QtView::run_guarded("QtMainView::ctrlShortcut", [&] { raise_event(ctrlShortcut, this, code); });
}

void QtMainView::filterMouse(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        pressed_ = true;
        pressEdge_ = QtView::window_edge_at(mouse->globalPos(), frameGeometry(), edgeWidth_);
        if (pressEdge_ != QtView::kEdgeNone)
            resizeRect_ = frameGeometry();
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            pressed_ = false;
        break;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressed_)
            hover(mouse->globalPos());
        else if (pressEdge_ != QtView::kEdgeNone)
            resizeStep(mouse->globalPos());
        break;
    }
    case QEvent::Leave:
        if (!pressed_)
            setCursorMode(0);
        break;
    case QEvent::HoverMove:
        hover(mapToGlobal(static_cast<QHoverEvent*>(event)->pos()));
        break;
    default:
        break;
    }
}

bool QtMainView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowBlocked:
        // A modal box or dialog opened: it has the pointer and the keyboard
        // now, and the release of a button held on the window goes to it.
        if (watched == this) {
            if (liveViewPanel_)
                liveViewPanel_->cancelPresses();
            QtView::run_guarded("QtMainView::pointerTaken", [this] { raise_event(pointerTaken, this); });
        }
        break;
    case QEvent::KeyPress:
        filterKey(watched, event);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove:
        filterMouse(event);
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- window events

void QtMainView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !firstShow_) {
        firstShow_ = true;
        QTimer::singleShot(0, this, [this] {
            QtView::run_guarded("QtMainView::loaded", [this] { raise_event(loaded, this); });
        });
    }
}

void QtMainView::closeEvent(QCloseEvent* event)
{
    closeDocks();
    QtView::run_guarded("QtMainView::closing", [this] { raise_event(closing, this); });
    event->accept();
}

void QtMainView::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    QtView::run_guarded("QtMainView::moved",
                        [this] { raise_event(moved, this, kyrgx::Vec2<int>(x(), y())); });
}

void QtMainView::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    QtView::run_guarded("QtMainView::resized",
                        [this] { raise_event(resized, this, kyrgx::Vec2<int>(width(), height())); });
}

void QtMainView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        recordedState_.store(static_cast<int>(windowState()));
    QMainWindow::changeEvent(event);
}

void QtMainView::paintEvent(QPaintEvent* event)
{
    for (QTabBar* bar : findChildren<QTabBar*>())
        bar->setDrawBase(false);
    QMainWindow::paintEvent(event);
}

} // namespace app
