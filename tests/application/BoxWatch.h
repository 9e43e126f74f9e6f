#pragma once

// The message boxes a run of the program in this process opens. A box that
// the test does not answer would hold the run in the box's own loop until
// ctest's limit (the camera's "no image for 5 seconds" box, which a busy
// machine provokes, did): each box is ended as it shows, as its Escape
// would, and the code that opened it goes on. A box the test does not allow
// fails the test at once, naming its text.

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace quorel::test {

class BoxWatch : public QObject {
public:
    // Boxes the test allows (by their text) are not what it is about: they
    // are ended too, and the test goes on.
    using Allowed = std::function<bool(const QString& text)>;
    explicit BoxWatch(Allowed allowed = {}) : allowed_(std::move(allowed)) {}

    // From the first turn of a new Qt application (a pre-routine), before
    // any box can show.
    void watch() { qApp->installEventFilter(this); }

    // "<title>: <text>" of every box seen, allowed or not.
    const QStringList& seen() const { return seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                const QString text = box->windowTitle() + ": " + box->text();
                seen_.push_back(text);
                if (!allowed_ || !allowed_(box->text()))
                    ADD_FAILURE() << "the program showed a box: " << text.toStdString();
                // The box's loop starts after its show event: it is ended from there.
                QMetaObject::invokeMethod(
                    box,
                    [b = QPointer<QMessageBox>(box)] {
                        if (b)
                            b->reject();
                    },
                    Qt::QueuedConnection);
            }
        return QObject::eventFilter(watched, event);
    }

private:
    Allowed allowed_;
    QStringList seen_;
};

} // namespace quorel::test
