// The main window's tick: the live views paint what changed and the tick list
// runs the controllers' work. It runs every 16 ms while its subscribers ask
// for that (cameras are open), once after a delay when they only wait for an
// entry that falls due, and not at all while nothing is due: then work posted
// from any thread, and a live view that is to paint, wake it.

#include "views/QtMainView.h"

#include "views/liveview/QLiveViewPanel.h"
#include "views/window/GuardedCall.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace app {

// What the wakers of other threads reach: the window while it lives, and
// whether a wake is on its way to it already.
struct QtMainView::TickWake {
    std::mutex mutex;
    QtMainView* view = nullptr; // null once the window goes (written on the GUI thread, under the mutex)
    std::atomic<bool> posted{false};
};

namespace {

// The shorter of two delays of scheduleTick; a negative one asks for nothing.
int32_t sooner(int32_t a, int32_t b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

} // namespace

void QtMainView::setUpTick()
{
    tickWake_ = std::make_shared<TickWake>();
    tickWake_->view = this;
    tickTimer_ = new QTimer(this);
    tickTimer_->setObjectName(QStringLiteral("tickTimer"));
    connect(tickTimer_, &QTimer::timeout, this, [this] { runTick(); });
    // Qt never fires a timer again while its own slot runs, so a box open in
    // a tick stops the tick timer: a second one stands in for it meanwhile.
    heldTickTimer_ = new QTimer(this);
    heldTickTimer_->setObjectName(QStringLiteral("heldTickTimer"));
    heldTickTimer_->setSingleShot(true);
    connect(heldTickTimer_, &QTimer::timeout, this, [this] { runHeldTick(); });
    liveViewPanel_->paintRequests()->setWake(tickWaker());
    // Every 16 ms until the subscribers say what they need.
    everyTick_ = false;
    armTick(kTickInterval);
}

void QtMainView::endTick()
{
    if (!tickWake_)
        return;
    std::lock_guard lock(tickWake_->mutex);
    tickWake_->view = nullptr;
}

std::function<void()> QtMainView::tickWaker()
{
    return [wake = tickWake_] {
        if (wake->posted.exchange(true))
            return; // one wake on its way does for all
        std::lock_guard lock(wake->mutex);
        if (!wake->view)
            return;
        // The call posted carries nothing of ours: what the GUI thread reads
        // passes through the flag and the mutex above, which the thread
        // checker sees, not through Qt's event queue, whose locks it does
        // not (a callable with a capture, built here and read and destroyed
        // there, was reported as a race).
        QMetaObject::invokeMethod(wake->view, "onWake", Qt::QueuedConnection);
    };
}

void QtMainView::onWake()
{
    // Wakes from here on post again. The window that is going takes none
    // (written on this thread only).
    tickWake_->posted.store(false);
    if (!tickWake_->view)
        return;
    if (tickBusy_.load()) {
        // A box opened in a tick holds it: the held tick shows what came.
        if (!heldTickTimer_->isActive())
            heldTickTimer_->start(0);
        return;
    }
    if (everyTick_)
        return; // the next tick is at most 16 ms away
    if (tickTimer_->isActive() && tickTimer_->remainingTime() == 0)
        return;
    tickTimer_->setSingleShot(true);
    tickTimer_->start(0);
}

void QtMainView::scheduleTick(int32_t delayMs)
{
    if (inTick_) {
        // Whatever the subscribers ask, the soonest holds once the tick ends.
        askedDelay_ = tickAsked_ ? sooner(askedDelay_, delayMs) : delayMs;
        tickAsked_ = true;
        return;
    }
    armTick(delayMs);
}

void QtMainView::armTick(int32_t delayMs)
{
    if (delayMs < 0) {
        everyTick_ = false;
        tickTimer_->stop();
        return;
    }
    if (delayMs <= kTickInterval) {
        // A timer that repeats keeps its 16 ms rhythm, however long a tick takes.
        if (!everyTick_ || !tickTimer_->isActive() || tickTimer_->isSingleShot()) {
            tickTimer_->setSingleShot(false);
            tickTimer_->start(kTickInterval);
        }
        everyTick_ = true;
        return;
    }
    if (!everyTick_ && tickTimer_->isActive() && tickTimer_->remainingTime() <= delayMs)
        return; // a sooner tick is armed already
    everyTick_ = false;
    tickTimer_->setSingleShot(true);
    tickTimer_->start(delayMs);
}

void QtMainView::runTick()
{
    // A tick whose subscriber runs a nested event loop (a modal box) holds the
    // next ones until it returns.
    if (tickBusy_.load())
        return;
    tickBusy_.exchange(true);
    inTick_ = true;
    tickAsked_ = false;
    if (everyTick_)
        heldTickTimer_->start(kTickInterval);
    QtView::run_guarded("QtMainView::tick", [this] {
        if (!isMinimized())
            repaintLiveViews();
        raise_event(tick, this);
        // What the tick's work changed (posted callbacks) shows in this turn's paint.
        if (!isMinimized())
            repaintLiveViews();
    });
    heldTickTimer_->stop();
    inTick_ = false;
    tickBusy_.exchange(false);

    int32_t delay = tickAsked_ ? askedDelay_ : kTickInterval;
    // A paint that goes on (an animation, a message fading) asks for the next
    // tick; a panel that is not shown paints when it shows.
    if (!isMinimized() && liveViewPanel_->isVisible() && liveViewPanel_->paintRequests()->pending() != 0)
        delay = sooner(delay, kTickInterval);
    armTick(delay);
}

void QtMainView::runHeldTick()
{
    // Only while a tick is held: the live views still show the frames that
    // come meanwhile, and the held tick's own list lets the status bar follow.
    if (!tickBusy_.load())
        return;
    QtView::run_guarded("QtMainView::tickHeld", [this] {
        if (!isMinimized())
            repaintLiveViews();
        raise_event(tickHeld, this);
    });
    if (everyTick_)
        heldTickTimer_->start(kTickInterval);
}

} // namespace app
