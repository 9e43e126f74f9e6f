#pragma once

#include <functional>

namespace application {

// The program's end when its X display goes away (a remote session ends, the
// X server restarts or is killed). Qt's xcb plug-in and Xlib (under the live
// views' OpenGL) then end the process with exit(1) on the GUI thread, from the
// middle of event processing or painting, each right after its warning "The
// X11 connection broke…"; static destructors would then run beneath the
// cameras' and the program's other threads.
//
// While an instance lives, that warning on the instance's thread sets
// application::display_lost() and runs the given ending right there, before
// anything is destroyed: it saves what a termination signal saves, without
// processing an event or touching a window. The process then ends with exit
// status 1 (kExitStatus) without running static destructors. An exit() on that
// thread that comes without the warning, or during the ending, ends the
// process as well before any static destructor runs, with the status given to
// exit and a line in the log. Either end removes the empty folders made for
// file dialogs and runs, in an AddressSanitizer build, the leak check that
// exit() would (exit_immediately): a leak ends the process with the leak
// checker's status instead. When a thread may still be held where it waits
// (thread_left_held: work the end gave up on, a folder's call), the check is
// left out (exit_leaving_held_thread).
class DisplayLoss {
public:
    static constexpr int kExitStatus = 1;

    explicit DisplayLoss(std::function<void()> ending);
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss&) = delete;
    DisplayLoss& operator=(const DisplayLoss&) = delete;

private:
    std::function<void()> ending_;
    DisplayLoss* previous_; // the instance that watched before this one, if any
};

} // namespace application
