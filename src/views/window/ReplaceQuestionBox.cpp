/*
 * Both questions are modal QMessageBoxes whose exec() runs until a button closes the box, and both
 * carry the replace question's title and a question icon.
 */
#include "views/window/ReplaceQuestionBox.h"

#include "app/ReplaceQuestion.h"

#include <QMessageBox>
#include <QPushButton>

namespace app {

bool ask_replace(QWidget* parent, const QString& text)
{
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdWString(replace_question_title()));
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes);
    // Yes is a standard button and No is added beside it; No is both the default and the escape
    // button, so Enter and Escape answer No, and only Yes returns true.
    QPushButton* no = box.addButton(QMessageBox::No);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    return box.exec() == QMessageBox::Yes;
}

ReplaceChoice ask_replace_or_keep(QWidget* parent, const QString& text)
{
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdWString(replace_question_title()));
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    QPushButton* replace =
        box.addButton(QString::fromStdWString(replace_button_text()), QMessageBox::DestructiveRole);
    QPushButton* keep =
        box.addButton(QString::fromStdWString(keep_files_button_text()), QMessageBox::AcceptRole);
    QPushButton* cancel =
        box.addButton(QString::fromStdWString(cancel_button_text()), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(cancel);
    // exec()'s result is not read for custom buttons: clickedButton() names the one that closed
    // the box, and any button other than Replace or Keep, Cancel included, gives Cancel.
    box.exec();
    if (box.clickedButton() == replace)
        return ReplaceChoice::Replace;
    if (box.clickedButton() == keep)
        return ReplaceChoice::Keep;
    return ReplaceChoice::Cancel;
}

} // namespace app
