// The real file dialogs (not the tests' fake desktop services): Qt's own
// dialog, with its file information worker thread, opens on a folder and
// closes as the user's Cancel closes it. Under ThreadSanitizer the worker's
// hand-overs must not be reported (tests/tsan.supp).

#include "application/QtDesktopServices.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Cancels the first modal dialog that shows, polling from the event loop that
// the dialog runs.
void cancel_when_shown(int* cancelled)
{
    QTimer::singleShot(10, qApp, [cancelled] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            dialog && dialog->isVisible()) {
            dialog->reject();
            ++*cancelled;
            return;
        }
        cancel_when_shown(cancelled);
    });
}

} // namespace

TEST(DesktopServices, TheFileDialogsOpenOnAFolderAndCancel)
{
    const auto folder = quorel::test::make_temp_dir("dialog");
    for (const char* name : {"a.png", "b.json", "c.txt"})
        std::ofstream(folder / name) << name;
    application::QtDesktopServices services;
    const QString directory = QString::fromStdString(folder.string());
    int cancelled = 0;
    cancel_when_shown(&cancelled);
    EXPECT_TRUE(services.getOpenFileName(nullptr, "Open", directory, "All files (*)", nullptr).isEmpty());
    cancel_when_shown(&cancelled);
    EXPECT_TRUE(
        services
            .getSaveFileName(nullptr, "Save", directory, "Images (*.png)", nullptr, QFileDialog::Options())
            .isEmpty());
    EXPECT_EQ(cancelled, 2);
}
