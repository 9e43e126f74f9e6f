// The keys the main window raises, typed through Qt's own delivery into the
// shown window (offscreen): a shortcut takes Ctrl from its own key event.

#include "support/WaitLimit.h"
#include "views/QtMainView.h"
#include "views/liveview/QLiveViewPanel.h"

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int kLimitMs = quorel::test::kWaitLimitMs;

// One key event as the window system hands it to Qt, for the window that
// has the keyboard. (QTest's own key functions add presses and releases of
// the modifiers they are given.)
void press(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers);
}

void release(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers);
}

void click(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    press(window, key, modifiers);
    release(window, key, modifiers);
}

// Gives the window the keyboard. A dock or a dialog counts as active while
// the window it belongs to is: the wait is for the keyboard itself.
bool activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); },
                           kLimitMs);
}

using Raised = std::vector<std::string>;

// Raised lists as text: "down 29", "up 29", "Ctrl+44" (29 Ctrl, 44 Z).
struct WindowKeysTest : ::testing::Test {
    void SetUp() override
    {
        view.keyDown.push_back(
            [this](app::IViewBase*, kyrgx::Keys key) { raised.push_back("down " + std::to_string(key)); });
        view.keyUp.push_back(
            [this](app::IViewBase*, kyrgx::Keys key) { raised.push_back("up " + std::to_string(key)); });
        view.ctrlShortcut.push_back(
            [this](app::IViewBase*, kyrgx::Keys key) { raised.push_back("Ctrl+" + std::to_string(key)); });
        focusTheLiveView();
    }

    void focusTheLiveView()
    {
        ASSERT_TRUE(activate(&view));
        view.liveViewPanel()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.liveViewPanel()->hasFocus(); }, kLimitMs));
    }

    app::QtMainView view{100, 100, 800, 600};
    Raised raised;
};

// A shortcut is one by its own key event: Ctrl+Z after Ctrl was pressed on
// another window (so the window never raised it), and none for a Z whose
// event says that Ctrl is not held.
TEST_F(WindowKeysTest, AShortcutTakesCtrlFromItsOwnKeyEvent)
{
    QWidget other;
    other.resize(200, 100);
    ASSERT_TRUE(activate(&other));
    press(other.windowHandle(), Qt::Key_Control);
    focusTheLiveView();
    QWindow* keyboard = view.windowHandle();
    click(keyboard, Qt::Key_Z, Qt::ControlModifier);
    release(keyboard, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(raised, (Raised{"down 44", "Ctrl+44", "up 44"})) << "Ctrl pressed on another window";

    raised.clear();
    press(keyboard, Qt::Key_Control);
    click(keyboard, Qt::Key_Z);
    release(keyboard, Qt::Key_Control);
    EXPECT_EQ(raised, (Raised{"down 29", "down 44", "up 44", "up 29"})) << "Z's event without Ctrl";
}

} // namespace
