// The main window's modal message boxes: OK, a Yes/No question, and the
// questions before files are replaced.

#include "views/QtMainView.h"

#include "views/window/GuardedCall.h"
#include "views/window/ReplaceQuestionBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace app {

namespace {

// A modal box with OK; it also ends as OK does once answered returns true.
void run_ok_box(const std::wstring& title, const std::wstring& text, const std::function<bool()>& answered)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromStdWString(title));
    box.setText(QString::fromStdWString(text));
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // The poll timer is started only when answered is set, so without it the box ends only through
    // OK or its close button.
    QTimer poll;
    if (answered) {
        // Runs on the GUI thread inside the box's event loop every 200 ms; done stays false unless
        // answered returns true, so a failed check leaves the box open.
        QObject::connect(&poll, &QTimer::timeout, &box, [&box, &answered] {
            bool done = false;
            QtView::run_guarded("QtMainView::showMessageBoxUntil", [&] { done = answered(); });
            // Ends exec as the OK button would.
            if (done)
                box.done(QMessageBox::Ok);
        });
        poll.start(200);
    }
    box.exec();
}

} // namespace

void QtMainView::showMessageBox(const std::wstring& title, const std::wstring& text,
                                std::shared_ptr<IMainView> keepAlive, std::function<void()> onClosed)
{
    // An empty answered means the box waits for the user alone.
    showMessageBoxUntil(title, text, std::move(keepAlive), std::move(onClosed), {});
}

void QtMainView::showMessageBoxUntil(const std::wstring& title, const std::wstring& text,
                                     std::shared_ptr<IMainView> keepAlive, std::function<void()> onClosed,
                                     std::function<bool()> answered)
{
    // Blocks until the box ends; onClosed runs only afterwards.
    run_ok_box(title, text, answered);
    if (onClosed)
        onClosed();
    // The reference is let go after onClosed, so whatever keepAlive holds outlives the callback.
    keepAlive.reset();
}

bool QtMainView::showMessageBoxYesNo(const std::wstring& title, const std::wstring& text)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromStdWString(title));
    box.setText(QString::fromStdWString(text));
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Yes);
    // No is added as its own button so it can be both the default and the escape button.
    QPushButton* no = box.addButton(QMessageBox::No);
    box.setDefaultButton(no);
    // The window's close button and Escape answer No.
    box.setEscapeButton(no);
    // Every answer but Yes, including Escape and the close button, gives false.
    return box.exec() == QMessageBox::Yes;
}

bool QtMainView::askReplace(const std::wstring& text)
{
    return ask_replace(nullptr, QString::fromStdWString(text));
}

ReplaceChoice QtMainView::askReplaceOrKeep(const std::wstring& text)
{
    return ask_replace_or_keep(nullptr, QString::fromStdWString(text));
}

} // namespace app
