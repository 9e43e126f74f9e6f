#pragma once

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;

namespace application {

// Told in the main window while a file dialog's process shows no window, or
// does not answer: what is waited for, and a Cancel that gives the dialog up
// (Escape in the window does the same). It lies over the window's content,
// at its foot, and follows the window's size.
class DialogWaitNotice : public QFrame {
    Q_OBJECT

public:
    DialogWaitNotice(QWidget* window, std::function<void()> giveUp);

    void tell(const QString& text);
    // Whether the object is the notice or a part of it: the user's input
    // reaches it while the window refuses the rest.
    bool holds(const QObject* object) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QLabel* text_;
    QPushButton* cancel_;
};

} // namespace application
