#pragma once

#include <QObject>

class QWidget;

namespace application {

// Ends the program's modal loops when it is asked to terminate. Installed on
// the application, it ends every dialog, message box and popup menu that is
// open (each as its Cancel or Escape would, so the code that opened it goes
// on), and from then on keeps every dialog, box or popup that is still opened
// off the screen and ends it at once, so no code path that runs on during the
// shut-down (a start-up that offers the device selection dialog after a failed
// camera, a box's follow-up dialog) can wait for an answer nobody gives.
// Logs each dialog that is shown, and the text of each message box (an error
// box at error level, a warning box at warning level).
class ModalLoopGuard : public QObject {
public:
    explicit ModalLoopGuard(QObject* parent = nullptr);

    // Ends the open dialogs and popups; every one shown later ends as it
    // opens. Safe to call again.
    void endAll();

    // True once endAll was called: no dialog is to be opened any more.
    bool ended() const { return ended_; }

    // A dialog with this property true is not logged as shown (one that
    // stands in for a look that may end without showing anything).
    static constexpr const char* kNotLogged = "quorelNotLogged";

    // Whether the window is one that runs or may run a modal loop: a dialog
    // or a popup (menu, combo box list).
    static bool isModalWindow(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ended_ = false;
};

} // namespace application
