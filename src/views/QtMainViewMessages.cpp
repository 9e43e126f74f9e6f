// The main window's modal message boxes: OK, a Yes/No question, and the
// questions before files are replaced.

#include "views/QtMainView.h"

#include "views/window/ReplaceQuestionBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace app {

void QtMainView::showMessageBox(const std::wstring& title, const std::wstring& text,
                                std::shared_ptr<IMainView> keepAlive, std::function<void()> onClosed)
{
    {
        QMessageBox box;
        box.setWindowTitle(QString::fromStdWString(title));
        box.setText(QString::fromStdWString(text));
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
    }
    if (onClosed)
        onClosed();
    keepAlive.reset();
}

bool QtMainView::showMessageBoxYesNo(const std::wstring& title, const std::wstring& text)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromStdWString(title));
    box.setText(QString::fromStdWString(text));
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Yes);
    QPushButton* no = box.addButton(QMessageBox::No);
    box.setDefaultButton(no);
    // The window's close button and Escape answer No.
    box.setEscapeButton(no);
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
