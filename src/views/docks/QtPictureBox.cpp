#include "views/docks/QtPictureBox.h"

#include "kyrgx/Graphics.h"
#include "kyrgx/qt/QtGraphicsContext.h"
#include "kyrgx/qt/QtGraphicsDriver.h"
#include "views/grid/GuardedCall.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

namespace app::QtView {

namespace {
const QEvent::Type kRepaintEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

QtPictureBox::QtPictureBox(QWidget* parent)
    : QWidget(parent), context_(std::make_shared<QtGraphicsContext>(this))
{
    setMouseTracking(true);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

QtPictureBox::~QtPictureBox() = default;

void QtPictureBox::postRepaint()
{
    if (repaintPending_.exchange(true))
        return;
    // A plain event, handled on the box's (GUI) thread and dropped with the
    // box: nothing of ours is built on the calling thread and read on the
    // other, as a posted functor would be.
    QCoreApplication::postEvent(this, new QEvent(kRepaintEvent));
}

bool QtPictureBox::event(QEvent* event)
{
    if (event->type() != kRepaintEvent)
        return QWidget::event(event);
    repaintPending_.store(false);
    update();
    return true;
}

void QtPictureBox::paintEvent(QPaintEvent*)
{
    if (!onPaint)
        return;
    guardedCall("QtPictureBox::paintEvent()", [this] {
        QPainter painter(this);
        auto driver = std::make_shared<QtGraphicsDriver>(&painter, QRect(0, 0, width(), height()));
        kyrgx::Graphics graphics(driver, context_);
        onPaint(&graphics);
    });
}

void QtPictureBox::mousePressEvent(QMouseEvent* event)
{
    if (onMousePress)
        guardedCall("QtPictureBox::mousePressEvent()", [&] { onMousePress(event); });
}

void QtPictureBox::mouseMoveEvent(QMouseEvent* event)
{
    if (onMouseMove)
        guardedCall("QtPictureBox::mouseMoveEvent()", [&] { onMouseMove(event); });
}

void QtPictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (onMouseRelease)
        guardedCall("QtPictureBox::mouseReleaseEvent()", [&] { onMouseRelease(event); });
}

} // namespace app::QtView
