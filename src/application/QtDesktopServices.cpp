#include "application/QtDesktopServices.h"

#include "app/AppFolders.h"
#include "app/ReplaceQuestion.h"
#include "views/window/ReplaceQuestionBox.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <spdlog/spdlog.h>

namespace application {

namespace {

// Qt's file dialog keeps places (the folder it was last in, the folders
// visited, the side bar's) in its "QtProject" settings, and looks at each on
// the GUI thread as it opens: a place on a share that stopped answering would
// hang the window then, and the dialog's end would wait for its listing. Its
// settings are kept apart from other Qt programs', in the settings folder, and
// forgotten before each dialog: it starts where it is told, with the side bar
// it has by default (the computer and the home folder).
void forget_dialog_places()
{
    static bool apart = false;
    if (!apart) {
        try {
            const QString folder = QString::fromStdWString(app::get_settings_directory());
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
            apart = true;
        } catch (const std::exception& e) {
            // The places are then those other Qt programs keep: not ours to forget.
            spdlog::warn("QtDesktopServices: the file dialog keeps its places: {}", e.what());
            return;
        }
    }
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    if (settings.childGroups().contains(QStringLiteral("FileDialog")))
        settings.remove(QStringLiteral("FileDialog"));
    if (settings.contains(QStringLiteral("Qt/filedialog")))
        settings.remove(QStringLiteral("Qt/filedialog"));
}

// Never the native dialog; no folder's own icon is looked for.
constexpr QFileDialog::Options kDialogOptions =
    QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons;

} // namespace

QString QtDesktopServices::getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                                           const QString& filter, QString* selectedFilter)
{
    forget_dialog_places();
    return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter, kDialogOptions);
}

QString QtDesktopServices::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                           const QString& filter, QString* selectedFilter,
                                           QFileDialog::Options options)
{
    forget_dialog_places();
    return QFileDialog::getSaveFileName(parent, caption, directory, filter, selectedFilter,
                                        options | kDialogOptions);
}

QString QtDesktopServices::getExistingDirectory(QWidget* parent, const QString& caption,
                                                const QString& directory)
{
    forget_dialog_places();
    return QFileDialog::getExistingDirectory(parent, caption, directory,
                                             QFileDialog::ShowDirsOnly | kDialogOptions);
}

QString QtDesktopServices::getText(QWidget* parent, const QString& title, const QString& label, bool* ok)
{
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), ok);
}

bool QtDesktopServices::confirmOverwrite(QWidget* parent, const QString& path)
{
    const std::wstring name = QFileInfo(path).fileName().toStdWString();
    return app::ask_replace(parent, QString::fromStdWString(app::replace_question_text(name)));
}

void QtDesktopServices::showError(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

bool QtDesktopServices::ask(QWidget* parent, const QString& title, const QString& text, const QString& accept,
                            const QString& reject)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(QMessageBox::Warning);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(reject, QMessageBox::RejectRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void QtDesktopServices::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

bool QtDesktopServices::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace application
