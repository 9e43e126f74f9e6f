#pragma once

#include "app/FileIdentity.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <memory>

class QUrl;
class QWidget;

namespace application {

// The platform's dialogs and process services as the application context uses
// them. The program uses the Qt implementation; tests replace it.
class IDesktopServices {
public:
    virtual ~IDesktopServices() = default;

    // Each returns the empty string when the user cancelled. selectedFilter is
    // the preselected filter on entry (empty: none) and the user's choice on
    // return. The save dialog takes QFileDialog options (the dialogs are never
    // the platform's native ones).
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filter, QString* selectedFilter) = 0;
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filter, QString* selectedFilter,
                                    QFileDialog::Options options) = 0;
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption,
                                         const QString& directory) = 0;
    virtual QString getText(QWidget* parent, const QString& title, const QString& label, bool* ok) = 0;
    // Asks whether an existing file may be replaced; true for yes. No
    // file-system call.
    virtual bool confirmOverwrite(QWidget* parent, const QString& path) = 0;
    // Looks at what the name holds and, when a file has it, asks as
    // confirmOverwrite does. True when the name may be written: it was free,
    // or the user said yes; agreement receives what the name held as the
    // user was asked (nothing: it was free). The look may wait on a folder
    // that does not answer: the Qt services look where that holds only the
    // question, never the window.
    virtual bool mayReplace(QWidget* parent, const QString& path, app::ReplaceAgreement& agreement) = 0;
    // A message box with an error and its OK button; returns when it is closed.
    virtual void showError(QWidget* parent, const QString& title, const QString& text) = 0;
    // A warning box with two buttons named by the caller, the second one the
    // default; true when the user chose the first, false for the second, for
    // Escape and for the window's close.
    virtual bool ask(QWidget* parent, const QString& title, const QString& text, const QString& accept,
                     const QString& reject) = 0;
    virtual void openUrl(const QUrl& url) = 0;
    // The main window shows: what the dialogs need is started ahead of the
    // user's first request. The program ends: what was started ends.
    virtual void prepareDialogs() {}
    // The keys typed until the next file dialog shows go to it (see
    // IApplicationContext::holdKeysForDialog).
    virtual std::shared_ptr<void> holdKeys() { return nullptr; }
    virtual void releaseDialogs() {}
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
};

} // namespace application
