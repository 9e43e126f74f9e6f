#pragma once
// Keys as the window system hands them to Qt, and giving a window the
// keyboard, for tests that type through Qt's own delivery.

#include "support/WaitLimit.h"

#include <QGuiApplication>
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
