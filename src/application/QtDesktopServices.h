#pragma once

#include "application/IDesktopServices.h"

namespace application {

// Qt's own dialogs (never the native ones), QDesktopServices and QProcess.
// The file dialogs, and the look and question before a file is replaced, are
// shown by a process of their own (DialogProcess): what they wait for never
// holds the program.
class QtDesktopServices : public IDesktopServices {
public:
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                            const QString& filter, QString* selectedFilter) override;
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                            const QString& filter, QString* selectedFilter,
                            QFileDialog::Options options) override;
    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory) override;
    QString getText(QWidget* parent, const QString& title, const QString& label, bool* ok) override;
    bool confirmOverwrite(QWidget* parent, const QString& path) override;
    bool mayReplace(QWidget* parent, const QString& path, app::ReplaceAgreement& agreement) override;
    void showError(QWidget* parent, const QString& title, const QString& text) override;
    bool ask(QWidget* parent, const QString& title, const QString& text, const QString& accept,
             const QString& reject) override;
    void openUrl(const QUrl& url) override;
    void prepareDialogs() override;
    std::shared_ptr<void> holdKeys() override;
    void releaseDialogs() override;
    bool startDetached(const QString& program, const QStringList& arguments) override;
};

} // namespace application
