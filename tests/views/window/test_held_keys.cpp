// The keys the main window raises, typed through Qt's own delivery into the
// shown window (offscreen): a key is down only while it is held on the
// window's keyboard. A popup that opens, or another window that takes the
// keyboard, releases the held keys there and then, once; their real releases
// later raise nothing. A press is raised once, its release once, and a
// shortcut takes Ctrl from its own key event. A key goes up by its physical
// key whatever symbol Shift or AltGr gives its release, and a modifier still
// held when the keyboard comes back to the window, also when a box closes,
// is down again.

#include "support/WaitLimit.h"
#include "support/WindowKeys.h"
#include "views/QtMainView.h"
#include "views/docks/QtHistogramSettingsView.h"
#include "views/liveview/QLiveViewPanel.h"
#include "views/window/HeldKeys.h"
#include "views/window/QTitleBar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kLimitMs = quorel::test::kWaitLimitMs;

using quorel::test::activate;
using quorel::test::click;
using quorel::test::press;
using quorel::test::release;
using quorel::test::send_key;
namespace scan = quorel::test::scan;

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

    // The histogram dock, docked or floating with the keyboard, and the focus.
    QDockWidget* histogramDock(bool floating)
    {
        auto* dock = dynamic_cast<QDockWidget*>(view.histogramSettingsView().get());
        if (!dock)
            return nullptr;
        dock->setFloating(floating);
        dock->show();
        if (floating && !activate(dock))
            return nullptr;
        dock->setFocus();
        return dock;
    }

    // Opens a popup by a click on the widget, runs `inside` while it is
    // shown, and returns once it closed. The click on a menu button returns
    // only when its menu has closed: `inside` runs in the menu's own loop.
    void withPopupOf(QWidget* opener, const std::function<void()>& inside)
    {
        bool shown = false;
        bool ran = false;
        QTimer::singleShot(0, [&] {
            shown = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, kLimitMs);
            if (shown)
                inside();
            ran = true;
        });
        QTest::mouseClick(opener, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, kLimitMs));
        EXPECT_TRUE(shown) << "no popup opened";
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, kLimitMs))
            << "the popup stayed open";
    }

    // What was raised about Ctrl and Z alone.
    Raised ctrlAndZ() const
    {
        Raised kept;
        std::copy_if(raised.begin(), raised.end(), std::back_inserter(kept), [](const std::string& key) {
            return key.size() > 3 &&
                   (key.substr(key.size() - 3) == " 29" || key.substr(key.size() - 3) == " 44");
        });
        return kept;
    }

    app::QtMainView view{100, 100, 800, 600};
    Raised raised;
};

TEST_F(WindowKeysTest, APressIsRaisedOnceAndItsReleaseOnce)
{
    QWindow* keyboard = view.windowHandle();
    press(keyboard, Qt::Key_Control);
    qt_handleKeyEvent(keyboard, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, {}, true);
    press(keyboard, Qt::Key_Z, Qt::ControlModifier);
    qt_handleKeyEvent(keyboard, QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, {}, true);
    release(keyboard, Qt::Key_Z, Qt::ControlModifier);
    release(keyboard, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(raised, (Raised{"down 29", "down 44", "Ctrl+44", "up 44", "up 29"}))
        << "auto-repeats are left out";

    // A press that reaches the window twice, and the two Ctrl keys (their
    // scan codes), held one over the other.
    raised.clear();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    const auto send = [&](QEvent::Type type, int key, quint32 scanCode) {
        QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0);
        QCoreApplication::sendEvent(focused, &event);
    };
    send(QEvent::KeyPress, Qt::Key_Shift, 50);
    send(QEvent::KeyPress, Qt::Key_Shift, 50);
    send(QEvent::KeyRelease, Qt::Key_Shift, 50);
    send(QEvent::KeyPress, Qt::Key_Control, 37);
    send(QEvent::KeyPress, Qt::Key_Control, 105);
    send(QEvent::KeyRelease, Qt::Key_Control, 37);
    EXPECT_EQ(raised, (Raised{"down 42", "up 42", "down 29"})) << "the right Ctrl key is still held";
    send(QEvent::KeyRelease, Qt::Key_Control, 105);
    EXPECT_EQ(raised, (Raised{"down 42", "up 42", "down 29", "up 29"}));
}

// Ctrl pressed in the live view, released while a popup has the keyboard,
// the popup closed with Escape, then Z in the live view: Ctrl went up when
// the popup opened, and Z is no shortcut. (The Escape that closes a list goes
// on to the window, the one that closes a menu does not.)
TEST_F(WindowKeysTest, APopupThatOpensTakesTheHeldKeys)
{
    QDockWidget* dock = histogramDock(false);
    ASSERT_NE(dock, nullptr);
    const struct {
        const char* popup;
        QWidget* opener;
    } popups[] = {
        {"a list of a dock", dock->findChild<QComboBox*>()},
        {"the title bar's language menu",
         view.titleBar()->findChild<QToolButton*>(QStringLiteral("Language"))},
    };
    QWindow* keyboard = view.windowHandle();
    for (const auto& row : popups) {
        SCOPED_TRACE(row.popup);
        ASSERT_NE(row.opener, nullptr);
        focusTheLiveView();
        raised.clear();
        press(keyboard, Qt::Key_Control);
        withPopupOf(row.opener, [&] {
            EXPECT_EQ(ctrlAndZ(), (Raised{"down 29", "up 29"}))
                << "Ctrl is up while the popup has the keyboard";
            release(keyboard, Qt::Key_Control, Qt::ControlModifier);
            click(keyboard, Qt::Key_Escape);
        });
        focusTheLiveView();
        click(keyboard, Qt::Key_Z);
        EXPECT_EQ(ctrlAndZ(), (Raised{"down 29", "up 29", "down 44", "up 44"}));
    }
}

// Ctrl pressed on one window of the program and released while another one
// has the keyboard: it went up when the keyboard left, once.
TEST_F(WindowKeysTest, AKeyHeldWhenAnotherWindowTakesTheKeyboardIsReleased)
{
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(200, 100);
    QDialog dialog(&view);
    dialog.resize(200, 100);
    const struct {
        const char* where;
        std::function<QWindow*()> pressOn;
        QWidget* keyboardGoesTo;
    } cases[] = {
        {"the live view, then a dialog",
         [&] {
             focusTheLiveView();
             return view.windowHandle();
         },
         &dialog},
        {"a floating dock, then the main window",
         [&] {
             QDockWidget* dock = histogramDock(true);
             return dock ? dock->windowHandle() : nullptr;
         },
         &view},
        {"a floating dock, then another window",
         [&] {
             QDockWidget* dock = histogramDock(true);
             return dock ? dock->windowHandle() : nullptr;
         },
         &other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        QWindow* pressOn = c.pressOn();
        ASSERT_NE(pressOn, nullptr);
        raised.clear();
        press(pressOn, Qt::Key_Control);
        EXPECT_EQ(raised, (Raised{"down 29"}));
        ASSERT_TRUE(activate(c.keyboardGoesTo));
        EXPECT_EQ(raised, (Raised{"down 29", "up 29"}));
        release(c.keyboardGoesTo->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
        EXPECT_EQ(raised, (Raised{"down 29", "up 29"})) << "released once";
        if (c.keyboardGoesTo != &view)
            c.keyboardGoesTo->hide();
        focusTheLiveView();
        click(view.windowHandle(), Qt::Key_Z);
        EXPECT_EQ(raised, (Raised{"down 29", "up 29", "down 44", "up 44"}));
    }
}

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

namespace {

// One key event with its physical key, as X11 gives it: a release carries the
// symbol of the modifiers held at that moment.
struct Stroke {
    QEvent::Type type;
    Qt::Key key;
    quint32 scanCode;
    Qt::KeyboardModifiers modifiers;
    const char* text;
};

constexpr QEvent::Type kDown = QEvent::KeyPress;
constexpr QEvent::Type kUp = QEvent::KeyRelease;

} // namespace

// The 1 key (2) with Shift (42) or AltGr (100), in both orders: 1 goes up
// with its physical key, raising the code its press raised (a shifted 1 has
// no code of its own: 240), whatever its release's symbol. Then a plain press
// of 1 is a press of its own.
TEST_F(WindowKeysTest, AKeyGoesUpByItsPhysicalKeyWhateverItsReleaseSays)
{
    const struct {
        const char* order;
        std::vector<Stroke> strokes;
        Raised expected;
    } cases[] = {
        {"1, Shift, 1 up as '!', Shift up",
         {{kDown, Qt::Key_1, scan::kOne, {}, "1"},
          {kDown, Qt::Key_Shift, scan::kLeftShift, {}, ""},
          {kUp, Qt::Key_Exclam, scan::kOne, Qt::ShiftModifier, "!"},
          {kUp, Qt::Key_Shift, scan::kLeftShift, Qt::ShiftModifier, ""}},
         {"down 2", "down 42", "up 2", "up 42"}},
        {"Shift, '!', Shift up, 1 up as 1",
         {{kDown, Qt::Key_Shift, scan::kLeftShift, {}, ""},
          {kDown, Qt::Key_Exclam, scan::kOne, Qt::ShiftModifier, "!"},
          {kUp, Qt::Key_Shift, scan::kLeftShift, Qt::ShiftModifier, ""},
          {kUp, Qt::Key_1, scan::kOne, {}, "1"}},
         {"down 42", "down 240", "up 42", "up 240"}},
        {"1, AltGr, 1 up as '¹', AltGr up",
         {{kDown, Qt::Key_1, scan::kOne, {}, "1"},
          {kDown, Qt::Key_AltGr, scan::kAltGr, {}, ""},
          {kUp, Qt::Key_onesuperior, scan::kOne, Qt::GroupSwitchModifier, "\u00b9"},
          {kUp, Qt::Key_AltGr, scan::kAltGr, Qt::GroupSwitchModifier, ""}},
         {"down 2", "down 100", "up 2", "up 100"}},
        {"AltGr, '¹', AltGr up, 1 up as 1",
         {{kDown, Qt::Key_AltGr, scan::kAltGr, {}, ""},
          {kDown, Qt::Key_onesuperior, scan::kOne, Qt::GroupSwitchModifier, "\u00b9"},
          {kUp, Qt::Key_AltGr, scan::kAltGr, Qt::GroupSwitchModifier, ""},
          {kUp, Qt::Key_1, scan::kOne, {}, "1"}},
         {"down 100", "down 240", "up 100", "up 240"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        focusTheLiveView();
        raised.clear();
        for (const Stroke& stroke : c.strokes)
            ASSERT_TRUE(send_key(stroke.type, stroke.key, stroke.scanCode, stroke.modifiers,
                                 QString::fromUtf8(stroke.text)));
        EXPECT_EQ(raised, c.expected);

        raised.clear();
        ASSERT_TRUE(send_key(kDown, Qt::Key_1, scan::kOne, {}, QStringLiteral("1")));
        ASSERT_TRUE(send_key(kUp, Qt::Key_1, scan::kOne, {}, QStringLiteral("1")));
        EXPECT_EQ(raised, (Raised{"down 2", "up 2"})) << "the next press of 1";
    }
}

// Ctrl (29) held while a popup opens and closes, or while another window has
// the keyboard, as the keyboard says (the query stands in for the X server):
// up while the keyboard is elsewhere, down again once it is the window's (a
// dialog's keys are not the window's), up with its release.
TEST_F(WindowKeysTest, AModifierHeldWhenTheKeyboardComesBackIsDownAgain)
{
    Qt::KeyboardModifiers keyboard;
    view.heldKeys()->setModifierQuery([&] { return std::optional<Qt::KeyboardModifiers>(keyboard); });
    const auto ctrl = [&](QEvent::Type type) {
        ASSERT_TRUE(send_key(type, Qt::Key_Control, scan::kLeftCtrl,
                             type == kDown ? Qt::NoModifier : Qt::ControlModifier));
        keyboard.setFlag(Qt::ControlModifier, type == kDown);
    };
    QWindow* window = view.windowHandle();

    // A popup closed, Ctrl still held or let go in it. (The offscreen
    // platform hands the closed popup the focus a moment later, and the
    // window gets it back: a release and a press of Ctrl in between.)
    QDockWidget* dock = histogramDock(false);
    ASSERT_NE(dock, nullptr);
    QToolButton* language = view.titleBar()->findChild<QToolButton*>(QStringLiteral("Language"));
    const struct {
        const char* popup;
        QWidget* opener;
        bool held;
    } popups[] = {
        {"a list of a dock, Ctrl held", dock->findChild<QComboBox*>(), true},
        {"the language menu, Ctrl held", language, true},
        {"the language menu, Ctrl let go in it", language, false},
    };
    for (const auto& row : popups) {
        SCOPED_TRACE(row.popup);
        ASSERT_NE(row.opener, nullptr);
        focusTheLiveView();
        raised.clear();
        ctrl(kDown);
        withPopupOf(row.opener, [&] {
            EXPECT_EQ(ctrlAndZ(), (Raised{"down 29", "up 29"})) << "Ctrl is up while the popup is open";
            if (!row.held) {
                release(window, Qt::Key_Control, Qt::ControlModifier);
                keyboard = Qt::NoModifier;
            }
            // (A list takes no Escape with Ctrl held: both close as on a
            // click elsewhere.)
            raised.clear();
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            EXPECT_EQ(raised, row.held ? Raised{"down 29"} : Raised{}) << "as the popup closes";
        });
        focusTheLiveView();
        raised.clear();
        const Qt::KeyboardModifiers withZ = keyboard;
        ASSERT_TRUE(send_key(kDown, Qt::Key_Z, scan::kZ, withZ, QStringLiteral("z")));
        ASSERT_TRUE(send_key(kUp, Qt::Key_Z, scan::kZ, withZ, QStringLiteral("z")));
        if (row.held)
            ctrl(kUp);
        EXPECT_EQ(raised,
                  row.held ? (Raised{"down 44", "Ctrl+44", "up 44", "up 29"}) : (Raised{"down 44", "up 44"}));
    }

    // The keyboard to other windows and back, Ctrl held all along. The press
    // of Ctrl that was under way when the keyboard came back raises nothing.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(200, 100);
    QDialog dialog(&view);
    dialog.resize(200, 100);
    QDockWidget* floating = histogramDock(true);
    ASSERT_NE(floating, nullptr);
    const struct {
        const char* step;
        std::function<void()> act;
        Raised expected;
    } steps[] = {
        {"Ctrl pressed in the live view",
         [&] {
             focusTheLiveView();
             ctrl(kDown);
         },
         {"down 29"}},
        {"a dialog of the window", [&] { ASSERT_TRUE(activate(&dialog)); }, {"up 29"}},
        {"a floating dock", [&] { ASSERT_TRUE(activate(floating)); }, {"down 29"}},
        {"another window", [&] { ASSERT_TRUE(activate(&other)); }, {"up 29"}},
        {"the window, the focus on itself (a key passes no other widget)",
         [&] {
             ASSERT_TRUE(activate(&view));
             if (QWidget* focused = QApplication::focusWidget())
                 focused->clearFocus();
             view.setFocus();
             ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFocus(); }, kLimitMs));
         },
         {"down 29"}},
        {"the press under way", [&] { ctrl(kDown); }, {}},
        {"Ctrl let go", [&] { ctrl(kUp); }, {"up 29"}},
        {"the window again, nothing held",
         [&] {
             ASSERT_TRUE(activate(&other));
             focusTheLiveView();
         },
         {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        raised.clear();
        step.act();
        EXPECT_EQ(raised, step.expected);
    }
    dialog.hide();
    other.hide();
}

// Ctrl held on the live view while a modal box or dialog opens and closes by
// Return or a click, Ctrl still held (the query stands in for the X server):
// up while it has the keyboard, down again once it closed, also when the
// focus stays with the closed box's hidden window, as it does where no window
// manager hands it on; up at the first pointer event without Ctrl (its
// release went to no window of the program).
TEST_F(WindowKeysTest, AModifierHeldWhenABoxClosesIsDownAgain)
{
    Qt::KeyboardModifiers keyboard = Qt::ControlModifier;
    view.heldKeys()->setModifierQuery([&] { return std::optional<Qt::KeyboardModifiers>(keyboard); });
    ASSERT_TRUE(send_key(kDown, Qt::Key_Control, scan::kLeftCtrl));
    ASSERT_EQ(raised, (Raised{"down 29"}));

    QDialog box(&view);
    box.resize(200, 100);
    bool whileOpen = true;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &box; }, kLimitMs));
        ASSERT_TRUE(activate(&box));
        whileOpen = view.heldKeys()->isHeld(kyrgx::KEY_LEFTCTRL);
        box.accept();
    });
    box.exec();
    EXPECT_FALSE(whileOpen) << "Ctrl is up while the box has the keyboard";
    EXPECT_TRUE(view.heldKeys()->isHeld(kyrgx::KEY_LEFTCTRL)) << "Ctrl is down again once the box closed";
    EXPECT_EQ(ctrlAndZ().back(), "down 29");

    // Let go where the program did not hear it; the pointer then moves.
    keyboard = Qt::NoModifier;
    raised.clear();
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 60), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.liveViewPanel(), &move);
    EXPECT_FALSE(view.heldKeys()->isHeld(kyrgx::KEY_LEFTCTRL));
    EXPECT_EQ(raised, (Raised{"up 29"}));
}
