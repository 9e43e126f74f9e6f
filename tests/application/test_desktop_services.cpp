// The real file dialogs (not the tests' fake desktop services): Qt's own
// dialog, with its file information worker thread, opens on a folder and
// closes as the user's Cancel closes it. Under ThreadSanitizer the worker's
// hand-overs must not be reported (tests/tsan.supp).

#include "app/AppFolders.h"
#include "application/QtDesktopServices.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <functional>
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

// Qt's dialog keeps the places it was in (the last folder, the folders
// visited, the side bar's) in its "QtProject" settings and looks at each as it
// opens, on the GUI thread: one on a share that stopped answering would hang
// the window. The program's dialogs forget them and start where they are told;
// the places other Qt programs keep are left as they are.
TEST(DesktopServices, TheFileDialogsForgetThePlacesTheyWereIn)
{
    const auto start = quorel::test::make_temp_dir("start");
    const auto place = quorel::test::make_temp_dir("share");
    const QString placeUrl = QUrl::fromLocalFile(QString::fromStdString(place.string())).toString();
    const auto plant = [&placeUrl](QSettings& settings) {
        settings.beginGroup(QStringLiteral("FileDialog"));
        settings.setValue(QStringLiteral("lastVisited"), placeUrl);
        settings.setValue(QStringLiteral("history"), QStringList{placeUrl});
        settings.setValue(QStringLiteral("shortcuts"), QStringList{placeUrl});
        settings.endGroup();
        settings.sync();
    };
    // Where other Qt programs keep theirs, and where the program keeps its own.
    const QString shared =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/QtProject.conf";
    const QString own = QString::fromStdWString(app::get_settings_directory()) + "/QtProject.conf";
    for (const QString& file : {shared, own}) {
        QSettings settings(file, QSettings::IniFormat);
        plant(settings);
    }
    application::QtDesktopServices services;
    const QString directory = QString::fromStdString(start.string());
    QStringList seen;
    std::function<void()> look = [&seen, &look] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, qApp, look);
            return;
        }
        seen << dialog->directory().absolutePath() << dialog->history();
        for (const QUrl& url : dialog->sidebarUrls())
            seen << url.toLocalFile();
        dialog->reject();
    };
    QTimer::singleShot(10, qApp, look);
    EXPECT_TRUE(
        services
            .getSaveFileName(nullptr, "Save", directory, "Images (*.png)", nullptr, QFileDialog::Options())
            .isEmpty());
    ASSERT_FALSE(seen.isEmpty()) << "the dialog was not shown";
    EXPECT_EQ(seen.front(), directory);
    EXPECT_FALSE(seen.contains(QString::fromStdString(place.string()))) << seen.join(", ").toStdString();
    QSettings others(shared, QSettings::IniFormat);
    EXPECT_EQ(others.value(QStringLiteral("FileDialog/shortcuts")).toStringList(), QStringList{placeUrl});
}
