#include "application/ModalLoopGuard.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <spdlog/spdlog.h>

namespace application {

namespace {

std::string title_of(const QWidget* window)
{
    return window->windowTitle().toStdString();
}

// A dialog ends as its Cancel would (its exec returns Rejected); a popup
// closes, which ends a menu's exec.
void end_window(QWidget* window)
{
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

// A box's record is as grave as its icon: an error box is an error in the
// log too, and the reason it gives is logged once, with it.
spdlog::level::level_enum level_of(const QMessageBox* box)
{
    switch (box->icon()) {
    case QMessageBox::Critical:
        return spdlog::level::err;
    case QMessageBox::Warning:
        return spdlog::level::warn;
    default:
        return spdlog::level::info;
    }
}

} // namespace

ModalLoopGuard::ModalLoopGuard(QObject* parent) : QObject(parent) {}

bool ModalLoopGuard::isModalWindow(const QWidget* widget)
{
    return widget && widget->isWindow() &&
           (qobject_cast<const QDialog*>(widget) || widget->windowType() == Qt::Popup);
}

void ModalLoopGuard::endAll()
{
    ended_ = true;
    // Popups first: a menu opened from a dialog closes before the dialog.
    // Each close makes the next popup the active one; the bound stops a popup
    // that refuses to close from holding the shut-down.
    for (int i = 0; i < 64; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (isModalWindow(widget) && widget->isVisible())
            end_window(widget);
}

bool ModalLoopGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (!isModalWindow(widget))
        return QObject::eventFilter(watched, event);
    if (!ended_) {
        // A box's text goes with it: the log then holds what the user was told.
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            spdlog::log(level_of(box), "Dialog shown: '{}': {}", title_of(widget), box->text().toStdString());
        else if (qobject_cast<QDialog*>(widget) && !widget->property(kNotLogged).toBool())
            spdlog::info("Dialog shown: '{}'", title_of(widget));
        return QObject::eventFilter(watched, event);
    }
    // The show event comes before the window is mapped: it never reaches the
    // screen. The dialog's own loop starts only after this returns, so it is
    // ended from that loop.
    if (auto* box = qobject_cast<QMessageBox*>(widget))
        spdlog::log(level_of(box), "Not shown while the program ends: '{}': {}", title_of(widget),
                    box->text().toStdString());
    else
        spdlog::info("Not shown while the program ends: '{}'", title_of(widget));
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    QMetaObject::invokeMethod(
        widget,
        [window = QPointer<QWidget>(widget)] {
            if (window && window->isVisible())
                end_window(window);
        },
        Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

} // namespace application
