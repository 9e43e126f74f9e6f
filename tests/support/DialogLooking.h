#pragma once

// Looks at the program's state every few milliseconds while a file dialog's
// process has the dialog (the program's thread waits in its event loop),
// until `look` says it is done. A dialog still open when the wait limit
// passes (what the test did never reached it) is given up as the program's
// end gives it up, by its stand-in's Cancel, and the test fails there and
// says so, before ctest's limit ends it unheard.

#include "support/WaitLimit.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace quorel::test {

// Gives up the dialog being waited for (its stand-in's Cancel).
inline void give_up_the_dialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* standIn = qobject_cast<QDialog*>(widget); standIn && standIn->isVisible())
            standIn->reject();
}

class DialogLooking {
public:
    explicit DialogLooking(std::function<bool()> look)
        : look_(std::move(look)), until_(std::chrono::steady_clock::now() + kWaitLimit)
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (!looked_)
                looked_ = look_();
            if (std::chrono::steady_clock::now() > until_) {
                timer_.stop();
                ADD_FAILURE() << "a file dialog was still open at the wait limit";
                give_up_the_dialog();
            }
        });
        timer_.start();
    }

private:
    std::function<bool()> look_;
    std::chrono::steady_clock::time_point until_;
    bool looked_ = false;
    QTimer timer_;
};

} // namespace quorel::test
