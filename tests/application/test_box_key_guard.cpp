// Keys typed on the window as a box opens by itself (Space to capture, say):
// those that reach the box in its first half second, and a key held down
// since before, do not answer it; later keys and a click at once do. Real key
// events go to the shown box's focus, on a moved clock.

#include "application/BoxKeyGuard.h"
#include "support/WaitLimit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QtTest/QTest>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QWidget* focus_of(QMessageBox& box)
{
    return box.focusWidget() ? box.focusWidget() : &box;
}

std::function<void(QMessageBox&)> key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return [key, modifiers](QMessageBox& box) { QTest::keyClick(focus_of(box), key, modifiers); };
}

// A key held down since before the box opened: what its auto-repeat sends.
std::function<void(QMessageBox&)> held(Qt::Key key)
{
    return [key](QMessageBox& box) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(focus_of(box), &release);
        QApplication::sendEvent(focus_of(box), &press);
    };
}

// The same, on a busy machine where the platform could not tell the repeat
// (its release and press reached the program apart): one time stamp.
std::function<void(QMessageBox&)> held_untold(Qt::Key key, ulong timestamp)
{
    return [key, timestamp](QMessageBox& box) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString());
        release.setTimestamp(timestamp);
        press.setTimestamp(timestamp);
        QApplication::sendEvent(focus_of(box), &release);
        QApplication::sendEvent(focus_of(box), &press);
    };
}

std::function<void(QMessageBox&)> click(QMessageBox::StandardButton button)
{
    return [button](QMessageBox& box) { QTest::mouseClick(box.button(button), Qt::LeftButton); };
}

} // namespace

TEST(BoxKeyGuard, KeysAsABoxOpensAndKeysHeldSinceBeforeDoNotAnswerItLaterKeysAndClicksDo)
{
    Clock::time_point now{};
    application::BoxKeyGuard::setClock([&now] { return now; });
    application::BoxKeyGuard guard;
    qApp->installEventFilter(&guard);

    struct Press {
        int atMs; // after the box was shown
        std::function<void(QMessageBox&)> send;
    };
    const struct Row {
        const char* name;
        std::vector<Press> presses;
        QMessageBox::StandardButton answer; // NoButton: still open
    } rows[] = {
        {"Space as it opens and just before the half second",
         {{0, key(Qt::Key_Space)}, {499, key(Qt::Key_Space)}},
         QMessageBox::NoButton},
        {"Return, Escape and a button's shortcut as it opens",
         {{100, key(Qt::Key_Return)}, {200, key(Qt::Key_Escape)}, {300, key(Qt::Key_N, Qt::AltModifier)}},
         QMessageBox::NoButton},
        {"Return held down since before",
         {{600, held(Qt::Key_Return)}, {2000, held(Qt::Key_Return)}},
         QMessageBox::NoButton},
        {"Space held down since before, its repeats not told",
         {{600, held_untold(Qt::Key_Space, 1000)},
          {700, held_untold(Qt::Key_Space, 1030)},
          {800,
           [](QMessageBox& box) {
               QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString());
               release.setTimestamp(1100);
               QApplication::sendEvent(focus_of(box), &release);
           }}},
         QMessageBox::NoButton},
        {"Return held down since before, its repeats not told",
         {{600, held_untold(Qt::Key_Return, 2000)}},
         QMessageBox::NoButton},
        {"Space after the half second", {{500, key(Qt::Key_Space)}}, QMessageBox::Yes},
        {"Return after the half second",
         {{100, key(Qt::Key_Return)}, {600, key(Qt::Key_Return)}},
         QMessageBox::Yes},
        {"a button's shortcut after the half second",
         {{700, key(Qt::Key_N, Qt::AltModifier)}},
         QMessageBox::No},
        {"a click as it opens", {{0, click(QMessageBox::No)}}, QMessageBox::No},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Folder"),
                        QStringLiteral("The folder does not answer."), QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        std::vector<QAbstractButton*> clicked;
        QObject::connect(&box, &QMessageBox::buttonClicked,
                         [&clicked](QAbstractButton* b) { clicked.push_back(b); });
        const Clock::time_point shown = now += std::chrono::hours(1);
        box.show();
        QApplication::setActiveWindow(&box);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box, quorel::test::kWaitLimitMs));
        ASSERT_EQ(QApplication::focusWidget(), box.button(QMessageBox::Yes));
        for (const Press& press : row.presses) {
            now = shown + std::chrono::milliseconds(press.atMs);
            press.send(box);
        }
        if (row.answer == QMessageBox::NoButton) {
            // A button that a key answers with is down at once (its click may
            // follow a moment later).
            EXPECT_TRUE(box.isVisible());
            EXPECT_TRUE(clicked.empty());
            for (QAbstractButton* button : box.buttons())
                EXPECT_FALSE(button->isDown()) << button->text().toStdString();
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, quorel::test::kWaitLimitMs));
            EXPECT_EQ(clicked, std::vector<QAbstractButton*>{box.button(row.answer)});
        }
    }
    qApp->removeEventFilter(&guard);
    application::BoxKeyGuard::setClock({});
}
