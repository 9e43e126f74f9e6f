// The real file dialogs (not the tests' fake desktop services): Qt's own
// dialog, shown by the program started again as the dialog's process, opens
// on a folder and answers as the user's keys in it decide.

#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "application/DialogChild.h"
#include "application/DialogChildren.h"
#include "application/DialogProcess.h"
#include "application/QtDesktopServices.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The dialogs are shown by the program built beside the tests.
class DesktopServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path bin = app::path_from_wide(app::get_application_directory());
        application::DialogProcess::setProgram((bin / "quorel").string());
    }
    void TearDown() override
    {
        // The process started ahead for the next dialog has this test's folders.
        application::DialogChildren::endAll();
        application::DialogProcess::setProgram({});
    }
};

} // namespace

TEST_F(DesktopServices, TheFileDialogsAnswerWhatTheUserChose)
{
    const auto folder = quorel::test::make_temp_dir("dialog");
    for (const char* name : {"a.png", "b.json", "c.txt"})
        std::ofstream(folder / name) << name;
    fs::create_directories(folder / "sub");
    const QString directory = QString::fromStdString(folder.string());
    application::QtDesktopServices services;
    using Ask = std::function<QString(QString*)>;
    const Ask open = [&](QString* filter) {
        return services.getOpenFileName(nullptr, "Open", directory, "JSON (*.json);;All files (*)", filter);
    };
    const Ask save = [&](QString* filter) {
        return services.getSaveFileName(nullptr, "Save", directory, "Images (*.png);;Texts (*.txt)", filter,
                                        QFileDialog::DontConfirmOverwrite);
    };
    const Ask directoryOnly = [&](QString*) {
        return services.getExistingDirectory(nullptr, "Folder", directory);
    };
    const struct {
        const char* name;
        Ask ask;
        QString preselected;
        const char* keys;
        QString chosen;
        QString filter; // the filter the answer names (the preselected one when cancelled)
    } cases[] = {
        {"open, Escape", open, "All files (*)", "key:Escape", {}, "All files (*)"},
        {"open, a file typed", open, "All files (*)", "type:b.json\nkey:Return", directory + "/b.json",
         "All files (*)"},
        {"save, Escape", save, "Texts (*.txt)", "key:Escape", {}, "Texts (*.txt)"},
        {"save, a new name under the preselected filter", save, "Texts (*.txt)", "type:new\nkey:Return",
         directory + "/new", "Texts (*.txt)"},
        {"save, a name typed with its extension", save, "Images (*.png)", "type:new.png\nkey:Return",
         directory + "/new.png", "Images (*.png)"},
        {"folder, Escape", directoryOnly, {}, "key:Escape", {}, {}},
        {"folder, a folder typed", directoryOnly, {}, "type:sub\nkey:Return", directory + "/sub", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorel::test::ScopedEnv keys(application::kDialogTestKeysVariable, c.keys);
        QString filter = c.preselected;
        EXPECT_EQ(c.ask(&filter), c.chosen);
        EXPECT_EQ(filter, c.filter);
    }
}

// Qt's dialog keeps the places it was in (the last folder, the folders
// visited, the side bar's) in its "QtProject" settings and looks at each as it
// opens: one on a share that stopped answering would hold it. The program's
// dialogs forget them and start where they are told; the places other Qt
// programs keep are left as they are.
TEST_F(DesktopServices, TheFileDialogsForgetThePlacesTheyWereIn)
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
    // A name typed alone lies in the folder the dialog is in.
    quorel::test::ScopedEnv keys(application::kDialogTestKeysVariable, "type:x.png\nkey:Return");
    EXPECT_EQ(services.getSaveFileName(nullptr, "Save", directory, "Images (*.png)", nullptr,
                                       QFileDialog::DontConfirmOverwrite),
              directory + "/x.png");
    QSettings mine(own, QSettings::IniFormat);
    EXPECT_FALSE(mine.childGroups().contains(QStringLiteral("FileDialog")));
    QSettings others(shared, QSettings::IniFormat);
    EXPECT_EQ(others.value(QStringLiteral("FileDialog/shortcuts")).toStringList(), QStringList{placeUrl});
}

// Before a file is replaced: the name is looked at, and the user asked, in the
// dialog's process; what the name held as the user was asked comes back.
TEST_F(DesktopServices, TheReplaceQuestionLooksAndAsksInTheDialogsProcess)
{
    const auto folder = quorel::test::make_temp_dir("replace");
    const fs::path there = folder / "there.png";
    std::ofstream(there) << "kept";
    application::QtDesktopServices services;
    const struct {
        const char* name;
        fs::path file;
        const char* keys;
        bool may;
    } cases[] = {
        {"a free name: no question", folder / "free.png", "", true},
        {"No, the default", there, "key:Return", false},
        {"Escape", there, "key:Escape", false},
        {"Yes", there, "key:Tab\nkey:Return", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorel::test::ScopedEnv keys(application::kDialogTestKeysVariable, c.keys);
        app::ReplaceAgreement agreement;
        EXPECT_EQ(services.mayReplace(nullptr, QString::fromStdString(c.file.string()), agreement), c.may);
        EXPECT_EQ(agreement.path, c.file.string());
        EXPECT_EQ(agreement.agreed, app::identify_file(c.file.string()));
    }
}
