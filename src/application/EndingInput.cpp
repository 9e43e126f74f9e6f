#include "application/EndingInput.h"

#include "app/ProgramEnd.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace application {

bool is_user_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

namespace {

// The main window's title bar draws its own close button (QTitleBar).
bool is_close_button(const QObject* object)
{
    return object->objectName() == QLatin1String("QTitleBarClose");
}

} // namespace

EndingInput::EndingInput(QWidget* mainWindow, QObject* parent) : QObject(parent), mainWindow_(mainWindow) {}

bool EndingInput::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Close) {
        // The window system's close comes to the window before the widget; a
        // close of a window that closes already goes no further in Qt.
        const bool window = mainWindow_ && watched == mainWindow_->windowHandle() && event->spontaneous();
        if (window || (watched == mainWindow_ && app::ProgramEnd::requests() == 0))
            app::ProgramEnd::request();
        return false;
    }
    // A box or dialog still open while the program ends is answered as usual.
    if (app::ProgramEnd::requests() == 0 || !watched->isWidgetType() || !is_user_input(type) ||
        !mainWindow_ || static_cast<QWidget*>(watched)->window() != mainWindow_)
        return false;
    if (type == QEvent::MouseButtonRelease && is_close_button(watched))
        app::ProgramEnd::request();
    return true;
}

} // namespace application
