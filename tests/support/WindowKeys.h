#pragma once
// Keys as the window system hands them to Qt, and giving a window the
// keyboard, for tests that type through Qt's own delivery.

#include "support/WaitLimit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace quorel::test {

// One key event for the window that has the keyboard. (QTest's own key
// functions add presses and releases of the modifiers they are given.)
inline void press(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers);
}

inline void release(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers);
}

inline void click(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    press(window, key, modifiers);
    release(window, key, modifiers);
}

// The physical keys as X11 numbers them (the evdev code + 8).
namespace scan {
constexpr quint32 kEscape = 9;
constexpr quint32 kOne = 10;
constexpr quint32 kLeftCtrl = 37;
constexpr quint32 kLeftShift = 50;
constexpr quint32 kZ = 52;
constexpr quint32 kRightCtrl = 105;
constexpr quint32 kAltGr = 108;
} // namespace scan

// A key event as the window system hands it over, with its physical key,
// sent to the focused widget of the window that has the keyboard; false
// without one.
inline bool send_key(QEvent::Type type, Qt::Key key, quint32 scanCode, Qt::KeyboardModifiers modifiers = {},
                     const QString& text = {})
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return false;
    QKeyEvent event(type, key, modifiers, scanCode, 0, 0, text);
    QCoreApplication::sendEvent(focused, &event);
    return true;
}

// Gives the window the keyboard. A dock or a dialog counts as active while
// the window it belongs to is: the wait is for the keyboard itself.
inline bool activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); },
                           kWaitLimitMs);
}

} // namespace quorel::test
