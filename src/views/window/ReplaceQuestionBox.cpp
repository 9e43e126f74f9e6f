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
    QPushButton* no = box.addButton(QMessageBox::No);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    return box.exec() == QMessageBox::Yes;
}

} // namespace app
