#pragma once

// The modal windows a run of the program in this process opens. A window
// that the test does not answer would hold the run in the window's own loop
// until ctest's limit (the camera's "no image for 5 seconds" box, which a
// busy machine provokes, did): each message box, dialog run modally or popup
// is ended as it shows, as its Escape would, and the code that opened it goes
// on. One the test does not allow fails the test at once, naming it.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace quorel::test {

class BoxWatch : public QObject {
public:
    // Boxes the test allows (by their text) are not what it is about: they
    // are ended too, and the test goes on.
    using Allowed = std::function<bool(const QString& text)>;
    // driven: titles of the dialogs and boxes the test answers itself; they
    // are left open for it.
    explicit BoxWatch(Allowed allowed = {}, QStringList driven = {})
        : allowed_(std::move(allowed)), driven_(std::move(driven))
    {
    }

    // From the first turn of a new Qt application (a pre-routine), before
    // any window can show.
    void watch() { qApp->installEventFilter(this); }

    // "<title>: <text>" of every box seen, allowed or not, and "<title>" of
    // every other modal window seen.
    const QStringList& seen() const { return seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        auto* window = static_cast<QWidget*>(watched);
        auto* box = qobject_cast<QMessageBox*>(window);
        // A dialog's exec makes it modal before its show event; a popup (a
        // menu's exec) holds its caller the same way.
        const bool modal = window->isWindow() && (window->isModal() || window->windowType() == Qt::Popup);
        if (!box && !modal)
            return QObject::eventFilter(watched, event);
        const QString title = window->windowTitle();
        if (box) {
            const QString text = title + ": " + box->text();
            seen_.push_back(text);
            if (driven_.contains(title))
                return QObject::eventFilter(watched, event);
            if (!allowed_ || !allowed_(box->text()))
                ADD_FAILURE() << "the program showed a box: " << text.toStdString();
        } else {
            if (driven_.contains(title))
                return QObject::eventFilter(watched, event);
            seen_.push_back(title);
            ADD_FAILURE() << "the program showed a modal window: '" << title.toStdString() << "' ("
                          << window->metaObject()->className() << ")";
        }
        // The window's loop starts after its show event: it is ended from there.
        QMetaObject::invokeMethod(
            window,
            [w = QPointer<QWidget>(window)] {
                if (!w)
                    return;
                if (auto* dialog = qobject_cast<QDialog*>(w.data()))
                    dialog->reject();
                else
                    w->close();
            },
            Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    Allowed allowed_;
    QStringList driven_;
    QStringList seen_;
};

} // namespace quorel::test
