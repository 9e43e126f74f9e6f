// The end of every modal loop when the program is asked to terminate: each
// kind of dialog, box and menu the program runs, alone and one inside the
// other. Once ended, each returns as its Cancel would, and one that is opened
// afterwards returns at once without reaching the screen.

#include "application/ModalLoopGuard.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using application::ModalLoopGuard;

namespace {

// Watches what reaches the screen: a window system window made visible (the
// show event of a QWindow, not of a widget). A window that appears once the
// guard has ended everything is recorded and closed again, so that a guard
// that lets it through fails the test instead of waiting for a user.
class ScreenProbe : public QObject {
public:
    explicit ScreenProbe(const ModalLoopGuard& guard) : guard_(guard) { qApp->installEventFilter(this); }
    ~ScreenProbe() override { qApp->removeEventFilter(this); }

    // Runs once, when the first modal window of that title is shown.
    void onShown(const QString& title, std::function<void()> action)
    {
        trigger_ = title;
        action_ = std::move(action);
    }

    int shown = 0;                      // windows that reached the screen
    std::vector<std::string> lateShown; // ... after the guard had ended everything
    std::vector<std::string> leftOpen;  // still open after the guard ended everything

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            ++shown;
            if (guard_.ended()) {
                lateShown.push_back(window->title().toStdString());
                QTimer::singleShot(0, [w = QPointer<QWindow>(window)] {
                    for (QWidget* widget : QApplication::topLevelWidgets())
                        if (w && widget->windowHandle() == w)
                            close_window(widget);
                });
            }
        } else if (watched->isWidgetType() && action_) {
            auto* widget = static_cast<QWidget*>(watched);
            if (ModalLoopGuard::isModalWindow(widget) && widget->windowTitle() == trigger_) {
                // From inside the loop that the window runs. A window the
                // action left open is recorded and closed, so the test goes on.
                QTimer::singleShot(
                    0, [this, action = std::exchange(action_, {}), w = QPointer<QWidget>(widget)] {
                        action();
                        QTimer::singleShot(0, [this, w] {
                            if (w && w->isVisible()) {
                                leftOpen.push_back(w->windowTitle().toStdString());
                                close_window(w);
                            }
                        });
                    });
            }
        }
        return false;
    }

private:
    static void close_window(QWidget* widget)
    {
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    }

    const ModalLoopGuard& guard_;
    QString trigger_;
    std::function<void()> action_;
};

QString message_box(const QString& title)
{
    QMessageBox box(QMessageBox::Information, title, "text", QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? "ok" : "closed";
}

QString menu(const QString& title)
{
    QMenu popup;
    popup.setWindowTitle(title);
    popup.addAction("Snap");
    QAction* chosen = popup.exec(QPoint(10, 10));
    return chosen ? chosen->text() : "closed";
}

QString file_dialog(const QString& title)
{
    return QFileDialog::getOpenFileName(nullptr, title, QString(), QString(), nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString text_dialog(const QString& title)
{
    bool ok = true;
    const QString text = QInputDialog::getText(nullptr, title, "Name", QLineEdit::Normal, "typed", &ok);
    return ok ? text : "cancelled";
}

// A dialog that opens a box from its own loop (as a failed command in a dock
// or dialog does): the box's loop runs inside the dialog's.
QString dialog_with_box(const QString& title)
{
    QDialog dialog;
    dialog.setWindowTitle(title);
    QString inner;
    QTimer::singleShot(0, &dialog, [&] { inner = message_box(title + " box"); });
    const int result = dialog.exec();
    return QString("%1/%2").arg(result == QDialog::Accepted ? "accepted" : "rejected", inner);
}

} // namespace

TEST(ModalLoops, EveryOpenLoopEndsAndNoneOpensAfterwards)
{
    const struct {
        const char* what;
        std::function<QString(const QString&)> open;
        QString endWhenShown; // the window whose showing asks for the end
        QString expected;     // what the open returns once ended
    } rows[] = {
        {"message box", message_box, "Box", "closed"},
        {"popup menu", menu, "Menu", "closed"},
        {"file dialog", file_dialog, "File", ""},
        {"text input", text_dialog, "Text", "cancelled"},
        {"box inside a dialog", dialog_with_box, "Dialog box", "rejected/closed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString title = row.endWhenShown.section(' ', 0, 0);
        ModalLoopGuard guard;
        qApp->installEventFilter(&guard);
        ScreenProbe probe(guard);
        probe.onShown(row.endWhenShown, [&guard] { guard.endAll(); });

        EXPECT_EQ(row.open(title), row.expected);
        EXPECT_TRUE(guard.ended());
        EXPECT_TRUE(probe.leftOpen.empty()) << probe.leftOpen.front();
        EXPECT_GE(probe.shown, 1) << "was on the screen before the end";

        // Opened once the program ends: it returns at once, never shown.
        const int before = probe.shown;
        EXPECT_EQ(row.open(title), row.expected);
        EXPECT_EQ(probe.shown, before);
        EXPECT_TRUE(probe.lateShown.empty()) << probe.lateShown.front();
        qApp->removeEventFilter(&guard);
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(ModalLoopGuard::isModalWindow(widget) && widget->isVisible())
                << widget->windowTitle().toStdString();
    }
}

// A dialog that runs without a loop of its own (the video format dialog, next
// to the window) closes too; the window it stands beside stays.
TEST(ModalLoops, ModelessDialogsCloseAndOtherWindowsStay)
{
    ModalLoopGuard guard;
    qApp->installEventFilter(&guard);
    QWidget window;
    window.setWindowTitle("Main");
    window.show();
    auto* dialog = new QDialog(&window);
    dialog->setWindowTitle("Video format");
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    QPointer<QDialog> watch(dialog);
    dialog->show();
    guard.endAll();
    EXPECT_FALSE(watch && watch->isVisible());
    EXPECT_TRUE(window.isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    qApp->removeEventFilter(&guard);
}
