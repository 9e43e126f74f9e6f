#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class QWidget;

namespace application {

// Shows a file dialog (or the question before a file is replaced) in a
// process of its own (DialogChild, started ahead by DialogChildren) and waits
// for its answer. Whatever that dialog waits for (a share that stopped
// answering, as Qt's file model looks at every folder visited and every path
// typed on its GUI thread) holds only that process: the main window goes on
// painting (the wait is an event loop) while it refuses the user's input; the
// keys typed into it go on to the dialog (X11). A dialog that shows no window,
// or does not answer, for about a second is told in the main window, where
// the user can give it up (its Cancel, or Escape): its process is killed and
// its windows taken away. The program's end, a termination signal or the
// window's close end the wait at once and the dialog's process with it.
//
// While it waits, a dialog titled as the file dialog stands in the program
// for it (never on the screen): the program's end ends it as any dialog (its
// Cancel), which kills the dialog's process. The window's close while it
// waits ends the wait as cancelled, then closes the window.
class DialogProcess {
public:
    // Runs the request (its "kind" and what that kind needs) in a dialog's
    // process, transient for the window of `parent` (on X11), and returns
    // its answer; nothing when the wait was ended (the program ends, the
    // window closes, the user gave the dialog up) or the process failed to
    // start or ended without one (the user is told in a box, and the log
    // says why).
    static std::optional<nlohmann::json> run(QWidget* parent, const QString& title, nlohmann::json request);

    // The executable that shows the dialogs: the program's own image, or
    // this (tests, whose own executable is not the program).
    static void setProgram(const std::string& path);

    // The process that took the last request, and the one that has the
    // request being waited for now (0: none) (tests).
    static int lastProcess();
    static int currentProcess();
    // Runs when the dialog's process tells that a window of it shows, with
    // the window's X11 id (tests, benchmarks); empty: nothing runs.
    static void setShownHook(std::function<void(uint32_t window)> hook);

    // How long a dialog may show no window, or leave a question unanswered,
    // before the main window tells the user.
    static constexpr int kNoticeAfterMs = 1000;
};

} // namespace application
