#pragma once

#include "application/IDesktopServices.h"

#include <QDialog>
#include <QUrl>
#include <functional>
#include <vector>

namespace quorel::test {

// Dialog answers scripted by the test; every request is recorded.
class FakeDesktopServices : public application::IDesktopServices {
public:
    QString answer;              // what the dialog returns (empty: cancelled)
    QString answerFilter;        // the filter the user ends on (empty: keep the preselected one)
    bool answerOk = true;        // getText's OK
    bool allowOverwrite = false; // the answer to confirmOverwrite
    bool startResult = true;
    bool goOn = false; // the answer to ask: its first button, else its second
    // Each file dialog runs as a modal dialog titled with its caption and
    // gives its answer only when the test accepts that dialog (the empty
    // string when it ends otherwise), so that the test can act while it is open.
    bool modalFileDialogs = false;

    QString lastCaption, lastDirectory, lastFilter, lastPreselected;
    QFileDialog::Options lastSaveOptions;
    std::vector<QString> overwriteQuestions;
    std::vector<QUrl> openedUrls;
    std::vector<std::pair<QString, QString>> errors;    // title, text
    std::vector<std::pair<QString, QString>> questions; // title, text
    std::vector<std::pair<QString, QStringList>> started;

    QString getOpenFileName(QWidget*, const QString& caption, const QString& directory, const QString& filter,
                            QString* selectedFilter) override
    {
        return fileDialog(caption, directory, filter, selectedFilter);
    }
    QString getSaveFileName(QWidget*, const QString& caption, const QString& directory, const QString& filter,
                            QString* selectedFilter, QFileDialog::Options options) override
    {
        lastSaveOptions = options;
        return fileDialog(caption, directory, filter, selectedFilter);
    }
    QString getExistingDirectory(QWidget*, const QString& caption, const QString& directory) override
    {
        lastCaption = caption;
        lastDirectory = directory;
        return answer;
    }
    QString getText(QWidget*, const QString& title, const QString&, bool* ok) override
    {
        lastCaption = title;
        *ok = answerOk;
        return answer;
    }
    std::function<void()> whileAskingOverwrite; // runs while the replace question is open
    bool confirmOverwrite(QWidget*, const QString& path) override
    {
        overwriteQuestions.push_back(path);
        if (whileAskingOverwrite)
            whileAskingOverwrite();
        return allowOverwrite;
    }
    // Looks in this process, then asks as confirmOverwrite.
    bool mayReplace(QWidget* parent, const QString& path, app::ReplaceAgreement& agreement) override
    {
        agreement = app::ReplaceAgreement::now(path.toStdString());
        if (!agreement.agreed)
            return true;
        return confirmOverwrite(parent, path);
    }
    void showError(QWidget*, const QString& title, const QString& text) override
    {
        errors.emplace_back(title, text);
    }
    bool ask(QWidget*, const QString& title, const QString& text, const QString&, const QString&) override
    {
        questions.emplace_back(title, text);
        return goOn;
    }
    void openUrl(const QUrl& url) override { openedUrls.push_back(url); }
    std::function<void()> whenStarting; // called as a program is started
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        if (whenStarting)
            whenStarting();
        started.emplace_back(program, arguments);
        return startResult;
    }

private:
    QString fileDialog(const QString& caption, const QString& directory, const QString& filter,
                       QString* selected)
    {
        lastCaption = caption;
        lastDirectory = directory;
        lastFilter = filter;
        lastPreselected = *selected;
        if (modalFileDialogs) {
            QDialog dialog;
            dialog.setWindowTitle(caption);
            if (dialog.exec() != QDialog::Accepted)
                return {};
        }
        if (!answerFilter.isEmpty())
            *selected = answerFilter;
        return answer;
    }
};

} // namespace quorel::test
