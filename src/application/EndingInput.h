#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace application {

// Whether an event is the user's input to a widget (clicks, keys, wheel
// turns, touches, drags).
bool is_user_input(QEvent::Type type);

// Counts the requests to end the program that come through the main window
// (app::ProgramEnd) and keeps the user's input away from the window while it
// ends. Installed on the application:
// - the first close of the main window, whatever closes it, is a request;
// - from then on (and after any other request, such as a termination signal)
//   the user's clicks, keys and wheel turns reach no widget of the main
//   window (a box still open is answered as usual), and a click on the title
//   bar's close button or a close of the window by the window system (its
//   close button, Alt+F4) is a further request: long work the end waits for
//   (videos being finished) is then cut short.
class EndingInput : public QObject {
public:
    EndingInput(QWidget* mainWindow, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mainWindow_;
};

} // namespace application
