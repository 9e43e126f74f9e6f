#include "application/QtDesktopServices.h"

#include "app/ReplaceQuestion.h"
#include "views/window/ReplaceQuestionBox.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace application {

QString QtDesktopServices::getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                                           const QString& filter, QString* selectedFilter)
{
    return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter,
                                        QFileDialog::DontUseNativeDialog);
}

QString QtDesktopServices::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                           const QString& filter, QString* selectedFilter,
                                           QFileDialog::Options options)
{
    return QFileDialog::getSaveFileName(parent, caption, directory, filter, selectedFilter,
                                        options | QFileDialog::DontUseNativeDialog);
}

QString QtDesktopServices::getExistingDirectory(QWidget* parent, const QString& caption,
                                                const QString& directory)
{
    return QFileDialog::getExistingDirectory(parent, caption, directory,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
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
