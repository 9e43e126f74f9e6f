/*
 * Implements the program's desktop services with Qt. File choices and the replace question go to
 * DialogProcess::run as JSON requests, and the answer JSON is turned back into a path, a filter or
 * a replace agreement. Text input, errors and yes/no questions use Qt's modal boxes in this
 * process. file_request builds the requests for the three file dialogs and chosen_file reads their
 * answers, so "accepted", "file" and "filter" are the keys those two sides share. Key holding, and
 * the preparing and ending of the dialog children, are handed to ProgramKeys and DialogChildren.
 */
#include "application/QtDesktopServices.h"

#include "app/ReplaceQuestion.h"
#include "application/DialogChildren.h"
#include "application/DialogProcess.h"
#include "application/ProgramKeys.h"
#include "views/window/ReplaceQuestionBox.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <spdlog/spdlog.h>

namespace application {

namespace {

// The file the dialog's process answered with (the empty string when the
// user cancelled, or no answer came), and the filter the user ended on.
QString chosen_file(const std::optional<nlohmann::json>& answer, QString* selectedFilter)
{
    // A missing answer, or one without a true "accepted", gives the empty path and leaves
    // *selectedFilter as the caller set it; only an accepted answer overwrites it.
    if (!answer || !answer->value("accepted", false))
        return {};
    if (selectedFilter)
        *selectedFilter = QString::fromStdString(answer->value("filter", std::string()));
    return QString::fromStdString(answer->value("file", std::string()));
}

// The request a file dialog's process gets: the kind of dialog, where it starts, its filter list
// and the filter to preselect, which is empty when the caller passed none.
nlohmann::json file_request(const char* kind, const QString& directory, const QString& filter,
                            const QString* selectedFilter)
{
    return {{"kind", kind},
            {"directory", directory.toStdString()},
            {"filter", filter.toStdString()},
            {"selectedFilter", selectedFilter ? selectedFilter->toStdString() : std::string()}};
}

// Reads lowercase hex into exactly size bytes, two digits per byte: for size 2, "0aff" gives 0x0a,
// 0xff, while "0AFF" or "0af" return false. Bytes before a bad digit are already written when it
// returns false.
bool from_hex(const std::string& hex, void* data, size_t size)
{
    if (hex.size() != 2 * size)
        return false;
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (size_t i = 0; i < size; ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        static_cast<unsigned char*>(data)[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

} // namespace

QString QtDesktopServices::getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                                           const QString& filter, QString* selectedFilter)
{
    return chosen_file(
        DialogProcess::run(parent, caption, file_request("open", directory, filter, selectedFilter)),
        selectedFilter);
}

QString QtDesktopServices::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                           const QString& filter, QString* selectedFilter,
                                           QFileDialog::Options options)
{
    nlohmann::json request = file_request("save", directory, filter, selectedFilter);
    // Passes the QFileDialog::Options flags as their integer value.
    request["options"] = static_cast<int>(options);
    return chosen_file(DialogProcess::run(parent, caption, std::move(request)), selectedFilter);
}

QString QtDesktopServices::getExistingDirectory(QWidget* parent, const QString& caption,
                                                const QString& directory)
{
    return chosen_file(
        DialogProcess::run(parent, caption, file_request("directory", directory, QString(), nullptr)),
        nullptr);
}

bool QtDesktopServices::mayReplace(QWidget* parent, const QString& path, app::ReplaceAgreement& agreement)
{
    // Preset so that any early false return leaves the path with no agreed identity.
    agreement = {path.toStdString(), std::nullopt};
    const std::optional<nlohmann::json> answer =
        DialogProcess::run(parent, QString::fromStdWString(app::replace_question_title()),
                           {{"kind", "replace"}, {"path", path.toStdString()}});
    if (!answer)
        return false;
    // An "identity" must fill held.file exactly; otherwise the whole answer is refused, whatever
    // "replace" says.
    if (answer->contains("identity")) {
        app::FileIdentity held;
        if (!from_hex(answer->value("identity", std::string()), &held.file, sizeof held.file))
            return false;
        agreement.agreed = held;
    }
    // Without a "replace" key the answer counts as no.
    return answer->value("replace", false);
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
    // Reject is both the default and the escape button, so Enter, Escape or closing the box all
    // return false; only clicking accept returns true.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void QtDesktopServices::prepareDialogs()
{
    DialogChildren::prepare();
}

std::shared_ptr<void> QtDesktopServices::holdKeys()
{
    ProgramKeys* keys = ProgramKeys::instance();
    // Without a ProgramKeys instance (no X display) the caller gets an empty token and no keys are
    // held.
    return keys ? keys->hold() : nullptr;
}

void QtDesktopServices::releaseDialogs()
{
    DialogChildren::endAll();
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
