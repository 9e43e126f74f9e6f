/*
 * A notice frame laid over a window, with a word-wrapped label and a Cancel button that runs the
 * give-up callback; tell() shows the given text followed by a localized give-up hint, then places
 * and raises the frame. The window's events pass through eventFilter, which re-places the frame on
 * each resize while it is visible.
 */
#include "application/DialogWaitNotice.h"

#include "app/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace application {

DialogWaitNotice::DialogWaitNotice(QWidget* window, std::function<void()> giveUp) : QFrame(window)
{
    setObjectName(QStringLiteral("DialogWaitNotice"));
    setStyleSheet(
        QStringLiteral("QFrame#DialogWaitNotice { background-color: #3f3f46; border: 1px solid #007acc; "
                       "border-radius: 3px; } QLabel { background-color: transparent; }"));
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    cancel_ = new QPushButton(QString::fromStdWString(Localization::getString("Messages/Cancel")), this);
    // Without focus, the button takes no key the window expects.
    cancel_->setFocusPolicy(Qt::NoFocus);
    connect(cancel_, &QPushButton::clicked, this, [giveUp = std::move(giveUp)] { giveUp(); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(12);
    layout->addWidget(text_, 1);
    layout->addWidget(cancel_);
    // The filter on the window lets place() follow its resizes.
    window->installEventFilter(this);
    hide();
}

void DialogWaitNotice::tell(const QString& text)
{
    const QString shown =
        text + QLatin1Char(' ') + QString::fromStdWString(Localization::getString("Messages/DialogGiveUp"));
    if (text_->text() != shown)
        text_->setText(shown);
    place();
    if (!isVisible()) {
        show();
        raise();
    }
}

bool DialogWaitNotice::holds(const QObject* object) const
{
    // The walk up the parent chain is true for the notice, its label and its button.
    for (const QObject* at = object; at; at = at->parent())
        if (at == this)
            return true;
    return false;
}

bool DialogWaitNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

void DialogWaitNotice::place()
{
    // At the window's head, below its title bar: the dialog shows over the
    // middle of the window.
    const QWidget* window = parentWidget();
    // Eight pixels from the top when the window has no child named QTitleBar.
    int top = 8;
    if (const QWidget* titleBar = window->findChild<QWidget*>(QStringLiteral("QTitleBar")))
        top = titleBar->mapTo(window, QPoint(0, titleBar->height())).y() + 4;
    // The width is the window's width less 32, clamped to 240..640: a 400 wide window gives 368, a
    // 1000 wide one 640, a 200 wide one 240, wider than the window.
    setFixedWidth(qMax(240, qMin(640, window->width() - 32)));
    setFixedHeight(heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height());
    // Centered across the window.
    move((window->width() - width()) / 2, top);
}

} // namespace application
